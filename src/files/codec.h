#pragma once
// Byte encodings of the file protocol: Base64 for chunk data, SHA-256 with
// its lower-case hexadecimal form for whole files.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zov_desktop::files {

// Standard alphabet, padded with "=", no line breaks.
std::string base64_encode(const unsigned char* data, std::size_t size);

// Strict standard Base64: length a multiple of 4, padding only at the end,
// no set bits after the last full byte, nothing else (no white space).
// None when `text` breaks a rule.
std::optional<std::string> base64_decode(std::string_view text);

using Digest = std::array<unsigned char, 32>;

// 64 lower-case hexadecimal digits, the high half of each byte first.
std::string hex_digest(const Digest& digest);

// A running SHA-256 over the bytes of one transfer. Move-only.
class Sha256 {
 public:
  Sha256();
  void update(const void* data, std::size_t size);
  // The digest of everything given so far; the state is used up.
  Digest finish();

 private:
  struct Free {
    void operator()(void* context) const;
  };
  std::unique_ptr<void, Free> context_;
};

}  // namespace zov_desktop::files
