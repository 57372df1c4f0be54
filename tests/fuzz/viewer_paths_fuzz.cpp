// Viewer paths against a temporary root full of links: every path that
// resolves, and every entry, lies inside the real root, whether the root is
// named by its real path or through a link.

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fileops/root.h"
#include "fuzz/support/check.h"
#include "fuzz/support/temp_dir.h"
#include "fuzz/support/tree.h"

namespace {

namespace fileops = zov_desktop::fileops;
namespace fuzz = zov_desktop::fuzz;

// Yields an empty string when the path does not exist or cannot be resolved, so comparing the
// result with a non-empty path also proves that the path exists.
std::string real(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

struct Setup {
  fuzz::TempDir dir;
  std::string real_root;
  Setup() {
    fuzz::build_tree(dir.path());
    // Only after the tree is built: realpath needs the folder to exist.
    real_root = real((dir.path() / "root").string());
  }
};

bool refusal(fileops::Code code) {
  return code == fileops::Code::FilePathRefused || code == fileops::Code::FileNotFound ||
         code == fileops::Code::FileReadFailed;
}

// A refused path needs only the right code. An accepted one must give back its exact bytes when
// its parts are joined with '/': "a//b" split into "a" and "b" would join to "a/b" and fail. An
// empty path may pass with no parts.
void check_split(std::string_view path) {
  const auto parts = fileops::split_path(path);
  if (!parts) {
    FUZZ_CHECK(parts.error().code == fileops::Code::FilePathRefused);
    return;
  }
  FUZZ_CHECK(path.size() <= fileops::kMaxViewerPathBytes);
  FUZZ_CHECK(path.find('\0') == std::string_view::npos && path.find('\\') == std::string_view::npos);
  std::string joined;
  for (std::size_t i = 0; i < parts->size(); ++i) {
    const auto& part = (*parts)[i];
    FUZZ_CHECK(!part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos);
    if (i > 0) joined += '/';
    joined += part;
  }
  FUZZ_CHECK(joined == path);
}

void check_against(const fileops::Root& root, std::string_view path, const std::string& real_root) {
  const auto resolved = root.resolve(path);
  if (resolved) {
    FUZZ_CHECK(fileops::path_within(*resolved, real_root));
    // Holds only if no link, "." or ".." is left in the resolved path.
    FUZZ_CHECK(real(*resolved) == *resolved);
  } else {
    FUZZ_CHECK(refusal(resolved.error().code));
  }

  const auto entry = fileops::resolve_entry(root, path);
  if (!entry) {
    FUZZ_CHECK(refusal(entry.error().code));
    return;
  }
  struct stat st {};
  // lstat does not follow a final link, so an entry may itself be a link, even a dangling one;
  // only its folder must be free of links.
  FUZZ_CHECK(::lstat(entry->c_str(), &st) == 0);
  const auto slash = entry->rfind('/');
  FUZZ_CHECK(slash != std::string::npos);
  // For "/name" the slash is at 0 and substr would give an empty folder.
  const std::string folder = slash == 0 ? "/" : entry->substr(0, slash);
  FUZZ_CHECK(real(folder) == folder);
  FUZZ_CHECK(fileops::path_within(folder, real_root));
  // Without a slash, npos + 1 wraps to 0 and the whole path is the last part.
  const auto last = path.substr(path.rfind('/') + 1);
  FUZZ_CHECK(std::string_view(*entry).substr(slash + 1) == last);
  FUZZ_CHECK(*entry != real_root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first call and shared by all later inputs in the process.
  static const Setup setup;
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  check_split(path);
  check_against(fileops::Root::folder(setup.real_root), path, setup.real_root);
  check_against(fileops::Root::folder((setup.dir.path() / "rootlink").string()), path, setup.real_root);
  check_against(fileops::Root::folder(setup.real_root + "/"), path, setup.real_root);
  // Checked one way only: a refused name is not examined.
  if (fileops::valid_new_name(path)) {
    FUZZ_CHECK(!path.empty() && path.size() <= fileops::kMaxNameBytes && path != "." && path != "..");
    FUZZ_CHECK(path.find('/') == std::string_view::npos && path.find('\0') == std::string_view::npos);
  }
  return 0;
}
