#pragma once
// Protocol violations by the viewer. The streaming thread logs the display
// text and ends the stream; the viewer never sees it.

#include <cstdint>
#include <string>

namespace zov_desktop::rfb::server {

struct RfbError {
  enum class Kind : std::uint8_t { Version, Security, PixelFormat, UnknownMessage, TooLarge };

  Kind kind = Kind::Version;
  std::string version;     // Version: the 12 received bytes, invalid UTF-8 replaced
  std::uint8_t value = 0;  // Security: the chosen type; UnknownMessage: the type

  static RfbError bad_version(std::string text) { return {Kind::Version, std::move(text), 0}; }
  static RfbError security(std::uint8_t chosen) { return {Kind::Security, {}, chosen}; }
  static RfbError pixel_format() { return {Kind::PixelFormat, {}, 0}; }
  static RfbError unknown_message(std::uint8_t type) { return {Kind::UnknownMessage, {}, type}; }
  static RfbError too_large() { return {Kind::TooLarge, {}, 0}; }

  // "unsupported RFB version "RFB 004.001\n"", "viewer chose security type 2",
  // "unsupported pixel format", "unknown client message type 150",
  // "message too large".
  std::string display() const;

  friend bool operator==(const RfbError&, const RfbError&) = default;
};

}  // namespace zov_desktop::rfb::server
