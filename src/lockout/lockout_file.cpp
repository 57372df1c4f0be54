// Reading and writing "code-attempts.json".

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "json/json.h"
#include "lockout/lockout.h"

namespace zov_desktop::lockout {
namespace {

// Parses strictly: a member given twice refuses the whole file, which the
// JSON library alone would silently accept (keeping the last one).
std::optional<Lockout> parse(const std::string& text) {
  const auto parsed = json::parse(text, json::Repeats::Refuse);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value& value = *parsed;

  const auto failures = json::uint_member(value, "failures");
  if (!failures || *failures > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  Lockout out;
  out.failures = static_cast<std::uint32_t>(*failures);
  if (const json::Value* until = json::member(value, "locked_until"); until && !until->is_null()) {
    const auto t = json::as_uint(*until);
    if (!t) return std::nullopt;
    out.locked_until = *t;
  }
  return out;
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Lockout Lockout::load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Lockout{};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Lockout{};
  return parse(text.str()).value_or(Lockout{});
}

std::string Lockout::to_json() const {
  std::string out = "{\"failures\":" + std::to_string(failures) + ",\"locked_until\":";
  out += locked_until ? std::to_string(*locked_until) : "null";
  out += '}';
  return out;
}

void Lockout::save(const std::filesystem::path& path) const {
  std::error_code ec;
  const auto folder = path.parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);

  // A fresh temporary file beside the target (mkstemp: exclusive, never
  // through a link), flushed to disk, then renamed over the old file.
  std::string temp = (folder.empty() ? std::filesystem::path(".") : folder) / ("." + path.filename().string() + ".XXXXXX");
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return;
  const bool ok = write_all(fd, to_json()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return;
  }
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace zov_desktop::lockout
