#include "files/names.h"

#include <sys/stat.h>
#include <unistd.h>

#include "fileops/root.h"
#include "fileops/utf8.h"

namespace zov_desktop::files {

namespace {

bool taken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The longest start of `text` of at most `bytes` bytes that ends at a UTF-8
// character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

// stem + " (number)" + extension, within the longest name a folder takes:
// the stem is shortened as far as needed; when the extension leaves no room
// for even one character of it, the whole name is shortened as a stem.
std::string numbered_name(std::string_view name, std::string_view stem, std::string_view extension, long number) {
  const std::string mark = " (" + std::to_string(number) + ")";
  const std::size_t room = kMaxUploadNameBytes - mark.size();
  std::string_view head = extension.size() < room ? utf8_prefix(stem, room - extension.size()) : std::string_view();
  if (head.empty()) {
    head = utf8_prefix(name, room);
    extension = {};
  }
  return std::string(head) + mark + std::string(extension);
}

}  // namespace

bool valid_request_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes) return false;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool valid_upload_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxUploadNameBytes || name == "." || name == "..") return false;
  // All refused characters are ASCII, so a byte test is a test of the
  // decoded characters.
  if (name.find_first_of(std::string_view("/\\\0*:?<>|\"", 10)) != std::string_view::npos) return false;
  if (name.back() == ' ' || name.back() == '.') return false;
  return !name.ends_with(kPartSuffix);
}

std::string part_name(std::string_view name, std::string_view id) {
  if (name.size() <= kMaxNamedPartBytes) return std::string(name) + std::string(kPartSuffix);
  return "." + std::string(id) + std::string(kPartSuffix);
}

std::string unique_path(std::string_view folder, std::string_view name) {
  std::string path = fileops::join_path(folder, name);
  if (!taken(path)) return path;
  const std::size_t dot = name.rfind('.');
  const bool split = dot != std::string_view::npos && dot != 0;
  const std::string_view stem = split ? name.substr(0, dot) : name;
  const std::string_view extension = split ? name.substr(dot) : std::string_view();
  const auto numbered = [&](long number) {
    return fileops::join_path(folder, numbered_name(name, stem, extension, number));
  };
  for (long i = 1; i <= 9999; ++i) {
    std::string candidate = numbered(i);
    if (!taken(candidate)) return candidate;
  }
  return numbered(static_cast<long>(::getpid()));
}

bool valid_utf8(std::string_view bytes) { return fileops::to_utf8_lossy(bytes) == bytes; }

}  // namespace zov_desktop::files
