/*
 * Makes repeatable payloads, converts them to and from Base64, hashes them and moves them to and
 * from disk, with std::string as the byte container throughout.
 */
#include "files_helpers.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <sstream>

namespace zov_desktop::app::test {

std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::string out(n, '\0');
  for (auto& c : out) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on each run.
    seed = seed * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

std::string base64(const std::string& bytes) {
  // Four characters per started group of three, plus the NUL that EVP_EncodeBlock appends: 49,152
  // bytes need 65,536 + 1.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string unbase64(const std::string& text) {
  if (text.size() % 4 != 0) return {};
  std::string out(text.size() / 4 * 3 + 1, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
  // "QQ==" decodes to 3 bytes, less two for padding, leaving "A".
  out.resize(size);
  return out;
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // An unopenable file yields an empty string, like an empty one.
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  // The temporary stream closes, and so flushes, before the function returns.
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace zov_desktop::app::test
