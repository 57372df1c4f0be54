#include "fileops/tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "fileops/seam.h"
#include "fileops/sys.h"

namespace zov_desktop::fileops {

namespace {

struct Measuring {
  bool refuse_links;
  bool refuse_special;
  TreeSize size;
  bool limit_passed = false;
  // Names listed in the folders above that are not measured yet: each is at
  // least one more entry, so they count toward the limit of every listing
  // below them and the names held at once never pass it.
  std::uint64_t pending = 0;
};

std::optional<Error> measure_at(int dir, const std::string& name, std::size_t path_bytes, Measuring& m) {
  if (path_bytes > kMaxWalkedPathBytes) return Error{Code::IoError};
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Error{Code::IoError};
  if (m.size.entries >= kMaxEntries) {
    m.size.entries = kMaxEntries + 1;
    m.limit_passed = true;
    return std::nullopt;
  }
  if (S_ISLNK(st.st_mode)) {
    if (m.refuse_links) return Error{Code::FilePathRefused};
  } else if (S_ISDIR(st.st_mode)) {
    ++m.size.entries;
    auto folder = open_walked_folder(dir, name, st);
    if (!folder) return folder.error();
    // Enough names to tell that the limit is passed, no more.
    const std::uint64_t seen = m.size.entries + m.pending;
    auto names = seen > kMaxEntries ? Expected<std::vector<std::string>>(Code::TooMany)
                                    : list_names(folder->get(), kMaxEntries + 1 - seen);
    if (!names) {
      if (names.error().code != Code::TooMany) return names.error();
      m.size.entries = kMaxEntries + 1;
      m.limit_passed = true;
      return std::nullopt;
    }
    m.pending += names->size();
    for (const auto& child : *names) {
      --m.pending;
      if (auto error = measure_at(folder->get(), child, walked_path_bytes(path_bytes, child), m)) return error;
      if (m.limit_passed) return std::nullopt;
    }
    return std::nullopt;
  } else if (S_ISREG(st.st_mode)) {
    m.size.bytes += static_cast<std::uint64_t>(st.st_size);
  } else {
    if (m.refuse_special) return Error{Code::IoError};
    m.size.bytes += static_cast<std::uint64_t>(st.st_size);
  }
  ++m.size.entries;
  return std::nullopt;
}

std::optional<Error> remove_at(int dir, const std::string& name, std::size_t path_bytes,
                               const std::atomic<bool>& cancel, std::uint64_t& done) {
  if (cancel.load()) return Error{Code::Cancelled};
  if (path_bytes > kMaxWalkedPathBytes) return Error{Code::IoError};
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Error{Code::IoError};
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(dir, name.c_str(), 0) != 0 && ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) {
      return os_error(errno);
    }
    ++done;
    return std::nullopt;
  }
  {
    at_seam(Seam::Descend, name);
    auto folder = open_walked_folder(dir, name, st);
    if (!folder) return folder.error();
    auto names = list_names(folder->get(), kMaxEntries + 1);
    if (!names) return names.error();
    for (const auto& child : *names) {
      if (auto error = remove_at(folder->get(), child, walked_path_bytes(path_bytes, child), cancel, done)) {
        return error;
      }
    }
  }
  if (cancel.load()) return Error{Code::Cancelled};
  if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return os_error(errno);
  ++done;
  return std::nullopt;
}

}  // namespace

Expected<TreeSize> measure_tree(const std::string& path, bool refuse_links, bool refuse_special) {
  auto place = open_parent(path);
  if (!place) return place.error();
  Measuring m{refuse_links, refuse_special, {}};
  if (auto error = measure_at(place->folder.get(), place->name, path.size(), m)) return *error;
  return m.size;
}

std::optional<Error> remove_tree(const std::string& path, const std::atomic<bool>& cancel,
                                 std::uint64_t& done) {
  if (cancel.load()) return Error{Code::Cancelled};
  auto place = open_parent(path);
  if (!place) return place.error();
  return remove_at(place->folder.get(), place->name, path.size(), cancel, done);
}

std::optional<std::uint64_t> free_space(const std::string& path) {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
  const std::uint64_t blocks = vfs.f_bavail;
  const std::uint64_t fragment = vfs.f_frsize;
  if (fragment != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / fragment) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return blocks * fragment;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace zov_desktop::fileops
