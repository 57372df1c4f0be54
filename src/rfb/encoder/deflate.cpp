#include "rfb/encoder/deflate.h"

#include <algorithm>
#include <cstdlib>

namespace zov_desktop::rfb::encoder {
namespace {
constexpr int deflate_level = 6;
constexpr std::size_t min_free = 64;
constexpr std::size_t min_growth = 1024;
}  // namespace

Deflater::Deflater() {
  // Only fails without memory, which the rest of the program does not
  // survive either.
  if (deflateInit(&stream_, deflate_level) != Z_OK) std::abort();
}

Deflater::~Deflater() { deflateEnd(&stream_); }

std::span<const std::uint8_t> Deflater::compress(std::span<const std::uint8_t> data) {
  std::size_t capacity = data.size() / 2 + min_free;
  if (buffer_.size() < capacity) buffer_.resize(capacity);
  std::size_t used = 0;
  stream_.next_in = const_cast<Bytef*>(data.data());
  stream_.avail_in = static_cast<uInt>(data.size());
  for (;;) {
    if (capacity - used < min_free) {
      capacity += std::max(capacity, min_growth);
      if (buffer_.size() < capacity) buffer_.resize(capacity);
    }
    stream_.next_out = buffer_.data() + used;
    stream_.avail_out = static_cast<uInt>(capacity - used);
    deflate(&stream_, Z_SYNC_FLUSH);
    used = capacity - stream_.avail_out;
    if (stream_.avail_in == 0 && stream_.avail_out > 0) break;
  }
  return {buffer_.data(), used};
}

}  // namespace zov_desktop::rfb::encoder
