#include <fstream>

#include "sysinfo/sysinfo.h"
#include "sysinfo/utf8.h"

namespace zov_desktop::sysinfo {
namespace {

// SystemVersion.plist is well under a kilobyte; anything past this is not it.
constexpr std::size_t kMaxPlistBytes = 1024 * 1024;

std::string read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text(kMaxPlistBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return {};
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxPlistBytes) return {};
  return text;
}

std::string_view product_version(std::string_view text) {
  constexpr std::string_view kKey = "<key>ProductVersion</key>";
  constexpr std::string_view kOpen = "<string>";
  constexpr std::string_view kClose = "</string>";
  const auto key = text.find(kKey);
  if (key == std::string_view::npos) return {};
  const auto open = text.find(kOpen, key + kKey.size());
  if (open == std::string_view::npos) return {};
  const auto start = open + kOpen.size();
  const auto close = text.find(kClose, start);
  if (close == std::string_view::npos) return {};
  return utf8::trimmed(text.substr(start, close - start));
}

}  // namespace

std::string model() { return model(std::string(kSystemVersionPlist)); }

std::string model(const std::string& plist_path) { return model_from_text(read_small_file(plist_path)); }

std::string model_from_text(std::string_view plist) {
  if (!utf8::is_valid(plist)) plist = {};
  const std::string_view version = product_version(plist);
  const std::string text = version.empty() ? "macOS (Mac)" : "macOS " + std::string(version) + " (Mac)";
  const std::string clean = utf8::without_controls(text);
  return std::string(utf8::first_chars(utf8::trimmed(clean), kMaxModelChars));
}

}  // namespace zov_desktop::sysinfo
