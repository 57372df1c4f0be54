#include "rfb/server/error.h"

#include <fmt/format.h>

#include "rfb/server/text.h"

namespace zov_desktop::rfb::server {

std::string RfbError::display() const {
  switch (kind) {
    case Kind::Version: return "unsupported RFB version " + quoted(version);
    case Kind::Security: return fmt::format("viewer chose security type {}", value);
    case Kind::PixelFormat: return "unsupported pixel format";
    case Kind::UnknownMessage: return fmt::format("unknown client message type {}", value);
    case Kind::TooLarge: return "message too large";
  }
  return "unknown RFB error";
}

}  // namespace zov_desktop::rfb::server
