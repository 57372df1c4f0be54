// Base64 of upload chunks and downloads: the strict reader accepts only the
// one canonical text of its bytes, and every byte string comes back from
// its own text.

#include <cstdint>
#include <string>
#include <string_view>

#include "files/codec.h"
#include "fuzz/support/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace files = zov_desktop::files;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto decoded = files::base64_decode(text)) {
    FUZZ_CHECK(decoded->size() == text.size() / 4 * 3 - (text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0));
    FUZZ_CHECK(files::base64_encode(reinterpret_cast<const unsigned char*>(decoded->data()), decoded->size()) == text);
  }
  const std::string encoded = files::base64_encode(data, size);
  FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
  const auto back = files::base64_decode(encoded);
  FUZZ_CHECK(back.has_value() && *back == text);
  return 0;
}
