#include "fileops/copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "fileops/root.h"
#include "fileops/seam.h"
#include "fileops/sys.h"
#include "fileops/tree.h"
#include "fileops/utf8.h"

namespace zov_desktop::fileops {

namespace {

// Left-overs of crashes, or anything else, may hold the first names.
constexpr unsigned kTemporaryAttempts = 100;

struct Copying {
  const std::atomic<bool>& cancel;
  std::uint64_t& done;
  std::vector<char> buffer;
};

struct Temporary {
  Fd fd;
  std::string name;
};

Expected<Temporary> create_temporary(int dir, std::string_view name) {
  for (unsigned attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::string candidate = temporary_name(name, attempt);
    Fd fd(::openat(dir, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.valid()) return Temporary{std::move(fd), std::move(candidate)};
    if (errno != EEXIST) return os_error(errno);
  }
  return Code::IoError;
}

std::optional<Error> write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (written == 0) return Error{Code::IoError};
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return std::nullopt;
}

std::optional<Error> fill_temporary(Copying& c, int source, int temporary, std::string_view name) {
  while (true) {
    if (c.cancel.load()) return Error{Code::Cancelled};
    at_seam(Seam::Block, name);
    const ssize_t got = ::read(source, c.buffer.data(), c.buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error{Code::IoError};
    }
    if (got == 0) return std::nullopt;
    if (auto error = write_all(temporary, c.buffer.data(), static_cast<std::size_t>(got))) return error;
  }
}

std::optional<Error> copy_file(Copying& c, Fd source, const struct stat& source_st, int dir,
                               const std::string& name, bool replace) {
  auto temporary = create_temporary(dir, name);
  if (!temporary) return temporary.error();
  const auto discard = [&](Error error) {
    temporary->fd.reset();
    ::unlinkat(dir, temporary->name.c_str(), 0);
    return error;
  };
  if (auto error = fill_temporary(c, source.get(), temporary->fd.get(), name)) return discard(*error);
  if (::fsync(temporary->fd.get()) != 0) return discard(os_error(errno));
  ::fchmod(temporary->fd.get(), source_st.st_mode & 07777);
  source.reset();
  temporary->fd.reset();

  at_seam(Seam::Commit, name);
  int error = 0;
  if (replace) {
    if (::renameat(dir, temporary->name.c_str(), dir, name.c_str()) != 0) error = errno;
  } else {
    error = rename_noreplace(dir, temporary->name.c_str(), dir, name.c_str());
  }
  if (error != 0) {
    ::unlinkat(dir, temporary->name.c_str(), 0);
    return commit_error(error);
  }
  ++c.done;
  return std::nullopt;
}

// `source_bytes` and `target_bytes`: the path lengths of the entry and of its copy.
std::optional<Error> copy_at(Copying& c, int source_dir, const std::string& source_name, std::size_t source_bytes,
                             int dir, const std::string& name, std::size_t target_bytes, bool replace) {
  if (c.cancel.load()) return Error{Code::Cancelled};
  if (source_bytes > kMaxWalkedPathBytes || target_bytes > kMaxWalkedPathBytes) return Error{Code::IoError};
  // Devices, FIFOs and sockets are not even opened. The open itself neither
  // follows a link nor blocks, and must find the entry that was looked at.
  struct stat seen {};
  if (::fstatat(source_dir, source_name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return Error{Code::IoError};
  if (!S_ISREG(seen.st_mode) && !S_ISDIR(seen.st_mode)) return Error{Code::IoError};
  Fd source(::openat(source_dir, source_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!source.valid()) return Error{Code::IoError};
  struct stat st {};
  if (::fstat(source.get(), &st) != 0 || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
    return Error{Code::IoError};
  }

  if (S_ISREG(st.st_mode)) {
    // Reads of the file itself should block as usual.
    const int flags = ::fcntl(source.get(), F_GETFL);
    if (flags >= 0) ::fcntl(source.get(), F_SETFL, flags & ~O_NONBLOCK);
    return copy_file(c, std::move(source), st, dir, name, replace);
  }
  if (!S_ISDIR(st.st_mode)) return Error{Code::IoError};

  at_seam(Seam::Commit, name);
  if (::mkdirat(dir, name.c_str(), 0777) != 0) return commit_error(errno);
  ++c.done;
  struct stat made {};
  if (::fstatat(dir, name.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0) return Error{Code::IoError};
  auto target = open_walked_folder(dir, name, made);
  if (!target) return target.error();

  auto names = list_names(source.get(), kMaxEntries + 1);
  if (!names) return names.error();
  std::stable_sort(names->begin(), names->end());
  for (const auto& child : *names) {
    const std::string child_name = to_utf8_lossy(child);
    if (auto error = copy_at(c, source.get(), child, walked_path_bytes(source_bytes, child), target->get(),
                             child_name, walked_path_bytes(target_bytes, child_name), false)) {
      return error;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string temporary_name(std::string_view name, unsigned attempt) {
  const std::string suffix = attempt == 0 ? std::string() : "." + std::to_string(attempt);
  std::string candidate = "." + std::string(name) + suffix + ".zovpart";
  if (candidate.size() <= kMaxNameBytes) return candidate;
  return "." + std::to_string(::getpid()) + suffix + ".zovpart";
}

std::optional<Error> copy_tree(const std::string& source, const std::string& target_folder,
                               std::string_view name, const std::atomic<bool>& cancel,
                               std::uint64_t& done, bool replace_target) {
  if (cancel.load()) return Error{Code::Cancelled};
  auto place = open_parent(source);
  if (!place) return place.error();
  Fd folder(::open(target_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return os_error(errno);
  Copying c{cancel, done, std::vector<char>(kCopyBlockBytes, 0)};
  return copy_at(c, place->folder.get(), place->name, source.size(), folder.get(), std::string(name),
                 walked_path_bytes(target_folder.size(), name), replace_target);
}

}  // namespace zov_desktop::fileops
