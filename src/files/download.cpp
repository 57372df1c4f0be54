// Downloads: "file.get", the frames that follow it, "file.done".

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "fileops/error.h"
#include "files/files.h"
#include "files/names.h"
#include "log/escape.h"
#include "log/log.h"
#include "protocol/messages.h"

namespace zov_desktop::files {

namespace {

std::uint64_t session_limit(const protocol::Permissions& permissions) {
  return static_cast<std::uint64_t>(permissions.file_max_mb) * 1024 * 1024;
}

// Opens `path` for reading only when it is still the regular file `seen`
// describes: neither a link nor a FIFO or device, whose open could block.
// `opened` is what the open file is then.
fileops::Fd open_regular(const std::string& path, const struct stat& seen, struct stat& opened) {
  fileops::Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return {};
  struct stat& st = opened;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
    return {};
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the open file still has the announced size and the times it had
// when the download began. A rewrite of the same length shows in the times,
// even one that set the modification time back: the change time cannot be.
bool unchanged(const Download& download) {
  struct stat now {};
  return ::fstat(download.file.get(), &now) == 0 && static_cast<std::uint64_t>(now.st_size) == download.size &&
         same_time(now.st_mtim, download.opened.st_mtim) && same_time(now.st_ctim, download.opened.st_ctim);
}

std::string last_component(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Messages Files::get(const std::string& id, const json::Value& message) {
  if (auto refused = refuse_transfer(id)) return {std::move(*refused)};
  const auto path = json::text_member(message, "path");
  if (!path || path->empty()) return {protocol::error("FILE_NOT_FOUND", "no path", id)};
  auto resolved = root_.resolve(*path);
  if (!resolved) return {protocol::error(fileops::code_text(resolved.error().code), "path refused", id)};
  struct stat st {};
  if (::stat(resolved->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return {protocol::error("FILE_NOT_FOUND", "not a file", id)};
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kMaxFileBytes || size > session_limit(permissions_)) {
    return {protocol::error("FORBIDDEN", "file is larger than the session allows", id)};
  }
  struct stat opened {};
  fileops::Fd file = open_regular(*resolved, st, opened);
  if (!file.valid()) return {protocol::error("FILE_READ_FAILED", "cannot open the file", id)};

  std::string name = last_component(*resolved);
  if (!valid_utf8(name)) name = "file";
  log::get("zov_desktop::files").info("download of {} ({} bytes)", log::escaped(name), size);
  Download download;
  download.id = id;
  download.file = std::move(file);
  download.size = size;
  download.opened = opened;
  transfer_ = std::move(download);
  return {{{"t", "file.ready"}, {"id", id}, {"name", name}, {"size", size}}};
}

bool Files::download_pending() const {
  const auto* download = std::get_if<Download>(&transfer_);
  return download != nullptr && !download->finished;
}

std::optional<Messages> Files::next_download_frame() {
  auto* download = std::get_if<Download>(&transfer_);
  if (download == nullptr || download->finished) return std::nullopt;
  if (download->sent < download->size) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kDownloadChunkBytes, download->size - download->sent));
    std::vector<unsigned char> buffer(wanted);
    std::size_t got = 0;
    while (got < wanted) {
      const ssize_t n = ::read(download->file.get(), buffer.data() + got, wanted - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == 0) return read_failed("the file could not be read");
    download->hash.update(buffer.data(), got);
    download->sent += got;
    const std::uint64_t seq = download->next_seq++;
    return Messages{
        {{"t", "file.chunk"}, {"id", download->id}, {"seq", seq}, {"data", base64_encode(buffer.data(), got)}}};
  }
  if (!unchanged(*download)) return read_failed("the file changed while it was sent");
  download->finished = true;
  return Messages{{{"t", "file.end"},
                   {"id", download->id},
                   {"bytes", download->sent},
                   {"sha256", hex_digest(download->hash.finish())}}};
}

Messages Files::read_failed(std::string_view why) {
  const std::string id = std::get<Download>(transfer_).id;
  transfer_ = std::monostate{};
  log::get("zov_desktop::files").info("download stopped: {}", why);
  return Messages{protocol::error("FILE_READ_FAILED", "read failed", id),
                  {{"t", "file.cancel"}, {"id", id}, {"reason", "IO_ERROR"}}};
}

void Files::done(const std::string& id) {
  const auto* download = std::get_if<Download>(&transfer_);
  if (download != nullptr && download->id == id) transfer_ = std::monostate{};
}

}  // namespace zov_desktop::files
