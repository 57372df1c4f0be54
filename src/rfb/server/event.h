#pragma once
// What one run of viewer bytes completes, in wire order.

#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "rfb/encodings.h"
#include "rfb/pixel_format.h"
#include "rfb/update_request.h"

namespace zov_desktop::rfb::server {

struct RfbEvent {
  // Handshake bytes due to the viewer.
  struct Send {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Send&, const Send&) = default;
  };
  // ServerInit has been produced; client messages may follow.
  struct Ready {
    friend bool operator==(const Ready&, const Ready&) = default;
  };
  struct SetPixelFormat {
    PixelFormat format;
    friend bool operator==(const SetPixelFormat&, const SetPixelFormat&) = default;
  };
  struct SetEncodings {
    Encodings encodings;
    friend bool operator==(const SetEncodings&, const SetEncodings&) = default;
  };
  using UpdateRequest = rfb::UpdateRequest;
  struct Key {
    std::uint32_t keysym = 0;
    bool down = false;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct Pointer {
    std::uint8_t buttons = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    friend bool operator==(const Pointer&, const Pointer&) = default;
  };

  using Value = std::variant<Send, Ready, SetPixelFormat, SetEncodings, UpdateRequest, Key, Pointer>;
  Value value;

  RfbEvent() = default;
  template <typename T>
    requires std::is_constructible_v<Value, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, RfbEvent>)
  RfbEvent(T&& alternative) : value(std::forward<T>(alternative)) {}  // NOLINT: implicit by design

  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  friend bool operator==(const RfbEvent&, const RfbEvent&) = default;
};

}  // namespace zov_desktop::rfb::server
