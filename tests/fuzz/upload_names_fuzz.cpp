// Upload names, request ids and part-file names: a name that passes the
// upload rules is a valid entry name, its part file is a valid name that no
// upload name can take, and the free name an upload ends under lies in its
// folder where nothing is, and is a name the system takes.

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "fileops/root.h"
#include "files/names.h"
#include "fuzz/support/check.h"
#include "fuzz/support/input.h"
#include "fuzz/support/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace files = zov_desktop::files;
  namespace fileops = zov_desktop::fileops;
  zov_desktop::fuzz::Input in(data, size);
  const auto id = std::string(zov_desktop::fuzz::as_text(in.take(in.u8() % 80)));
  const auto name = std::string(zov_desktop::fuzz::as_text(in.rest()));

  const bool id_ok = files::valid_request_id(id);
  if (id_ok) {
    for (const char c : id) FUZZ_CHECK(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-');
    FUZZ_CHECK(!id.empty() && id.size() <= files::kMaxIdBytes);
  }
  if (!files::valid_upload_name(name)) return 0;
  FUZZ_CHECK(fileops::valid_new_name(name));
  FUZZ_CHECK(name.find_first_of(std::string_view("/\\\0*:?<>|\"", 10)) == std::string::npos);
  if (!id_ok) return 0;

  const std::string part = files::part_name(name, id);
  FUZZ_CHECK(fileops::valid_new_name(part));
  FUZZ_CHECK(part.ends_with(files::kPartSuffix));
  FUZZ_CHECK(!files::valid_upload_name(part));
  FUZZ_CHECK(part != name);

  // The free name in a folder that holds the name itself and its first
  // numbered form; tried only where the system takes names this long.
  static const zov_desktop::fuzz::TempDir dir;
  const std::string folder = dir.path().string();
  std::filesystem::remove_all(dir.path());
  std::filesystem::create_directory(dir.path());
  const std::string first = files::unique_path(folder, name);
  FUZZ_CHECK(first == fileops::join_path(folder, name));
  if (!std::ofstream(first)) return 0;
  const std::string second = files::unique_path(folder, name);
  FUZZ_CHECK(second != first);
  FUZZ_CHECK(fileops::path_within(second, folder));
  FUZZ_CHECK(second.find('/', folder.size() + 1) == std::string::npos);
  FUZZ_CHECK(second.size() - folder.size() - 1 <= files::kMaxUploadNameBytes);
  struct stat st {};
  FUZZ_CHECK(::lstat(second.c_str(), &st) != 0);
  return 0;
}
