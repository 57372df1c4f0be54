#pragma once
// Names of the file protocol: request ids, upload names, the part file of an
// upload and the free name an upload ends under.

#include <cstddef>
#include <string>
#include <string_view>

namespace zov_desktop::files {

inline constexpr std::size_t kMaxIdBytes = 64;
inline constexpr std::size_t kMaxUploadNameBytes = 255;
// The longest name whose part file is the name followed by kPartSuffix.
inline constexpr std::size_t kMaxNamedPartBytes = 247;
inline constexpr std::string_view kPartSuffix = ".zovpart";

// 1 to 64 bytes, each one of A-Z, a-z, 0-9, "_" and "-".
bool valid_request_id(std::string_view id);

// 1 to 255 bytes; not "." or ".."; none of / \ NUL * : ? < > | and the
// double quote; not ending in a space or "."; not ending in ".zovpart"
// (letter case counts).
bool valid_upload_name(std::string_view name);

// The part file's name in the target folder: name + ".zovpart", or for long
// names "." + id + ".zovpart".
std::string part_name(std::string_view name, std::string_view id);

// folder/name when nothing is there, else the first free "stem (i)ext" for i
// from 1 to 9999, else "stem (<process id>)ext" untested. An entry counts as
// there when it exists at all, a dangling link included, so a final rename
// never lands on a link. A numbered name never passes 255 bytes: the stem is
// shortened at a UTF-8 character boundary (the whole name, when the
// extension alone leaves no room).
std::string unique_path(std::string_view folder, std::string_view name);

// Whether `bytes` is valid UTF-8.
bool valid_utf8(std::string_view bytes);

}  // namespace zov_desktop::files
