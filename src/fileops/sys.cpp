#include "fileops/sys.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zov_desktop::fileops {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int rename_noreplace(int from_dir, const char* from, int to_dir, const char* to) {
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS) return error;
  return rename_by_link(from_dir, from, to_dir, to);
}

int rename_by_link(int from_dir, const char* from, int to_dir, const char* to) {
  if (::linkat(from_dir, from, to_dir, to, 0) == 0) {
    if (::unlinkat(from_dir, from, 0) == 0) return 0;
    const int error = errno;
    ::unlinkat(to_dir, to, 0);
    return error;
  }
  const int error = errno;
  if (error == EEXIST || error == EXDEV || error == ENOENT || error == ENOSPC || error == ENAMETOOLONG) {
    return error;
  }
  // Folders cannot be hard-linked, nor can anything on some volumes: the
  // check and the rename then leave a short window.
  struct stat st {};
  if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  if (::renameat(from_dir, from, to_dir, to) == 0) return 0;
  return errno;
}

Error commit_error(int error_number) {
  return error_number == EEXIST ? Error{Code::Exists} : os_error(error_number);
}

Expected<Place> open_parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view whole(path);
  const std::string folder(slash == std::string::npos ? std::string_view(".")
                           : slash == 0               ? std::string_view("/")
                                                      : whole.substr(0, slash));
  std::string name(slash == std::string::npos ? whole : whole.substr(slash + 1));
  if (name.empty() || name == "." || name == "..") return Code::IoError;
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return Code::IoError;
  return Place{std::move(fd), std::move(name)};
}

Expected<Fd> open_walked_folder(int dir, const std::string& name, const struct stat& expected) {
  Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return Code::IoError;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || st.st_dev != expected.st_dev || st.st_ino != expected.st_ino) {
    return Code::IoError;
  }
  return fd;
}

Expected<std::vector<std::string>> list_names(int dir, std::size_t max_names) {
  // fdopendir takes the descriptor it is given; the walk keeps its own.
  const int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return Code::IoError;
  DIR* stream = ::fdopendir(copy);
  if (stream == nullptr) {
    ::close(copy);
    return Code::IoError;
  }
  std::vector<std::string> names;
  Expected<std::vector<std::string>> outcome = Code::IoError;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      if (errno == 0) outcome = std::move(names);
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (names.size() == max_names) {
      outcome = Code::TooMany;
      break;
    }
    names.emplace_back(entry->d_name);
  }
  ::closedir(stream);
  return outcome;
}

}  // namespace zov_desktop::fileops
