#pragma once
// The one download or upload that a file service runs at a time.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <variant>

#include "fileops/sys.h"
#include "files/codec.h"

namespace zov_desktop::files {

struct Download {
  std::string id;
  fileops::Fd file;        // open for reading
  std::uint64_t size = 0;  // as announced in "file.ready"
  // The open file as it was when the download began: size, modification
  // and change time. A file that differs at the end was written meanwhile,
  // and what was sent is neither its old content nor its new one.
  struct stat opened {};
  std::uint64_t sent = 0;
  std::uint64_t next_seq = 0;
  Sha256 hash;            // over the bytes sent
  bool finished = false;  // "file.end" produced
};

struct Upload {
  std::string id;
  std::string folder_path;  // the target folder
  fileops::Fd folder;       // the same folder, where the part file is renamed
  std::string part;         // the part file's name in the folder
  std::string final_name;   // the name it is meant to end under
  std::uint64_t declared = 0;
  std::uint64_t received = 0;
  std::uint64_t next_seq = 0;
  Sha256 hash;  // over the bytes written
  std::uint64_t last_acked = 0;
  fileops::Fd file;  // the part file, open for writing
};

// No transfer, a download or an upload.
using Transfer = std::variant<std::monostate, Download, Upload>;

// Whether the part name still holds the upload's own part file (the same
// file as its open descriptor), not a link or another file put there since.
bool holds_part(const Upload& upload);

// Closes the part file and deletes it, only when the part name still holds
// it: what someone else put there is left alone.
void discard_part(Upload& upload);

}  // namespace zov_desktop::files
