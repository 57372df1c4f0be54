#pragma once
// Bytes, Base64 and SHA-256 for the file-transfer steps of the whole-session
// test.

#include <cstdint>
#include <string>

namespace zov_desktop::app::test {

std::string random_bytes(std::size_t n, std::uint32_t seed);
std::string base64(const std::string& bytes);
std::string unbase64(const std::string& text);  // empty on bad input
std::string sha256_hex(const std::string& bytes);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace zov_desktop::app::test
