// Uploads: "file.put", its "file.chunk" messages and "file.end".

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "fileops/error.h"
#include "fileops/sys.h"
#include "files/files.h"
#include "files/names.h"
#include "log/escape.h"
#include "log/log.h"
#include "protocol/messages.h"

namespace zov_desktop::files {

namespace {

// Renames that meet a name taken meanwhile try the next free one.
constexpr int kCommitAttempts = 8;

std::string_view write_code(int error_number) { return error_number == ENOSPC ? "FILE_NO_SPACE" : "FILE_WRITE_FAILED"; }

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The part file, created new and never through a link. A regular file left
// at its name (by an upload that never finished) is replaced; anything else
// there is left alone. Returns the descriptor or -1 with errno set.
int create_part(int folder, const std::string& part) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::openat(folder, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST || attempt > 0) return fd;
    struct stat st {};
    if (::fstatat(folder, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      errno = EEXIST;
      return -1;
    }
    if (::unlinkat(folder, part.c_str(), 0) != 0 && errno != ENOENT) return -1;
  }
  return -1;
}

int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

std::string last_component(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool taken(int folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Moves the part file to its final name, or the next free one; never
// replaces an entry, and moves nothing but the file that was written (the
// part file still open): whatever else has taken the part name meanwhile (a
// link, another file) stays where it is. Returns the name used, or none.
std::optional<std::string> commit(const Upload& upload) {
  std::string name = upload.final_name;
  for (int attempt = 0; attempt < kCommitAttempts; ++attempt) {
    if (!holds_part(upload)) return std::nullopt;
    if (taken(upload.folder.get(), name)) name = last_component(unique_path(upload.folder_path, name));
    const int error =
        fileops::rename_noreplace(upload.folder.get(), upload.part.c_str(), upload.folder.get(), name.c_str());
    if (error == 0) return name;
    if (error != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

json::Value upload_done(const std::string& id, std::uint64_t bytes, std::optional<std::string_view> error) {
  json::Value message = {{"t", "file.done"}, {"id", id}, {"ok", !error.has_value()}, {"bytes", bytes}};
  if (error) message["error"] = std::string(*error);
  return message;
}

}  // namespace

bool holds_part(const Upload& upload) {
  struct stat written {};
  struct stat named {};
  if (!upload.file.valid() || ::fstat(upload.file.get(), &written) != 0) return false;
  if (::fstatat(upload.folder.get(), upload.part.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(named.st_mode) && named.st_dev == written.st_dev && named.st_ino == written.st_ino;
}

void discard_part(Upload& upload) {
  if (holds_part(upload)) ::unlinkat(upload.folder.get(), upload.part.c_str(), 0);
  upload.file.reset();
}

Messages Files::put(const std::string& id, const json::Value& message) {
  if (auto refused = refuse_transfer(id)) return {std::move(*refused)};
  const auto size = json::uint_member(message, "size");
  if (!size || *size > kMaxFileBytes) return {protocol::error("FILE_WRITE_FAILED", "bad size", id)};
  if (*size > static_cast<std::uint64_t>(permissions_.file_max_mb) * 1024 * 1024) {
    return {protocol::error("FORBIDDEN", "file is larger than the session allows", id)};
  }
  const std::string name(json::text_member(message, "name").value_or(""));
  if (!valid_upload_name(name)) return {protocol::error("FILE_WRITE_FAILED", "bad file name", id)};

  std::string folder_path;
  if (const auto path = json::text_member(message, "path"); path && !path->empty()) {
    auto resolved = root_.resolve(*path);
    if (!resolved) return {protocol::error(fileops::code_text(resolved.error().code), "path refused", id)};
    if (!is_folder(*resolved)) return {protocol::error("FILE_NOT_FOUND", "not a folder", id)};
    folder_path = std::move(resolved).value();
  } else {
    std::error_code ignored;
    std::filesystem::create_directories(upload_folder_, ignored);
    if (!is_folder(upload_folder_)) {
      return {protocol::error("FILE_WRITE_FAILED", "cannot create the upload folder", id)};
    }
    folder_path = upload_folder_;
  }

  fileops::Fd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return {protocol::error(write_code(errno), "cannot create the file", id)};
  std::string final_name = last_component(unique_path(folder_path, name));
  std::string part = part_name(name, id);
  fileops::Fd file(create_part(folder.get(), part));
  if (!file.valid()) return {protocol::error(write_code(errno), "cannot create the file", id)};

  Upload upload;
  upload.id = id;
  upload.folder_path = std::move(folder_path);
  upload.folder = std::move(folder);
  upload.part = std::move(part);
  upload.final_name = std::move(final_name);
  upload.declared = *size;
  upload.file = std::move(file);
  transfer_ = std::move(upload);
  return {{{"t", "file.ready"}, {"id", id}}};
}

Messages Files::chunk(const std::string& id, const json::Value& message) {
  auto* upload = std::get_if<Upload>(&transfer_);
  if (upload == nullptr || upload->id != id) return {};
  const auto seq = json::uint_member(message, "seq");
  if (!seq || *seq != upload->next_seq) return cancel_upload(id, "BAD_SEQUENCE");
  // 49,152 bytes are 65,536 Base64 characters: longer texts are refused unread.
  const auto text = json::text_member(message, "data", (kMaxUploadChunkBytes / 3) * 4);
  const auto data = text ? base64_decode(*text) : std::nullopt;
  if (!data || data->empty() || data->size() > kMaxUploadChunkBytes) return cancel_upload(id, "BAD_SEQUENCE");
  if (upload->received + data->size() > upload->declared) return cancel_upload(id, "TOO_LARGE");
  if (const int error = write_all(upload->file.get(), data->data(), data->size()); error != 0) {
    return cancel_upload(id, "IO_ERROR", write_code(error));
  }
  upload->hash.update(data->data(), data->size());
  upload->received += data->size();
  ++upload->next_seq;
  if (acks_ && upload->received / kAckStepBytes > upload->last_acked / kAckStepBytes) {
    upload->last_acked = upload->received;
    return {{{"t", "file.ack"}, {"id", id}, {"bytes", upload->received}}};
  }
  return {};
}

Messages Files::cancel_upload(const std::string& id, std::string_view reason,
                              std::optional<std::string_view> error_code) {
  end();
  log::get("zov_desktop::files").info("upload cancelled: {}", reason);
  Messages replies;
  if (error_code) replies.push_back(protocol::error(*error_code, "upload failed", id));
  replies.push_back({{"t", "file.cancel"}, {"id", id}, {"reason", std::string(reason)}});
  return replies;
}

Messages Files::finish_upload(const std::string& id, const json::Value& message) {
  auto* current = std::get_if<Upload>(&transfer_);
  if (current == nullptr || current->id != id) return {};
  Upload upload = std::move(*current);
  transfer_ = std::monostate{};

  const auto fail = [&](std::string_view code) {
    discard_part(upload);
    log::get("zov_desktop::files").info("upload of {} failed: {}", log::escaped(upload.final_name), code);
    return Messages{upload_done(id, upload.received, code)};
  };
  // The part file stays open until it has been moved: it is how the rename
  // knows the file at the part name is the one written.
  if (::fsync(upload.file.get()) != 0) return fail("IO_ERROR");
  const auto bytes = json::uint_member(message, "bytes");
  if (!bytes || *bytes != upload.received || upload.received != upload.declared) return fail("SIZE_MISMATCH");
  const auto sha256 = json::text_member(message, "sha256");
  if (!sha256 || *sha256 != hex_digest(upload.hash.finish())) return fail("HASH_MISMATCH");
  const auto saved = commit(upload);
  if (!saved) return fail("IO_ERROR");
  upload.file.reset();
  log::get("zov_desktop::files").info("upload saved as {} ({} bytes)", log::escaped(*saved), upload.received);
  return {upload_done(id, upload.received, std::nullopt)};
}

}  // namespace zov_desktop::files
