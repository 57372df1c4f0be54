#include "rfb/encodings.h"

namespace zov_desktop::rfb {

Encodings Encodings::from_list(std::span<const std::int32_t> encodings) {
  Encodings result;
  for (std::int32_t e : encodings) {
    if (e == encoding_tight) result.tight = true;
    if (e == encoding_desktop_size) result.desktop_size = true;
  }
  return result;
}

}  // namespace zov_desktop::rfb
