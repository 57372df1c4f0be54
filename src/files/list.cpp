// "file.list": one folder's entries in one reply.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileops/error.h"
#include "files/files.h"
#include "files/listing.h"
#include "protocol/messages.h"

namespace zov_desktop::files {

Messages Files::list(const std::string& id, const json::Value& message) {
  if (!permissions_.file_transfer) {
    return {protocol::error("FORBIDDEN", "file transfer is not allowed in this session", id)};
  }
  const auto path = json::text_member(message, "path");
  if (!path) return {protocol::error("FILE_NOT_FOUND", "no path", id)};

  json::Value reply = {{"t", "file.list.result"}, {"id", id}, {"entries", json::Value::array()}};
  if (path->empty() && root_.is_drive_letters()) {
    for (const std::string& drive : root_.drives().value_or(std::vector<std::string>{})) {
      Entry entry;
      entry.name = drive;
      entry.folder = true;
      reply["entries"].push_back(entry_value(entry));
    }
    return {std::move(reply)};
  }

  auto resolved = root_.resolve(*path);
  if (!resolved) return {protocol::error(fileops::code_text(resolved.error().code), "path refused", id)};
  struct stat st {};
  if (::stat(resolved->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return {protocol::error("FILE_NOT_FOUND", "not a folder", id)};
  }
  const int fd = ::open(resolved->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* folder = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (folder == nullptr) {
    if (fd >= 0) ::close(fd);
    return {protocol::error("FILE_READ_FAILED", "cannot read folder", id)};
  }
  std::vector<Entry> entries = read_entries(folder);
  ::closedir(folder);

  Emitted emitted = emit_entries(std::move(entries), id.size());
  reply["entries"] = std::move(emitted.entries);
  if (emitted.truncated) reply["truncated"] = true;
  return {std::move(reply)};
}

}  // namespace zov_desktop::files
