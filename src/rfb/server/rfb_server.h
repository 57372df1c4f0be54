#pragma once
// The server side of the remote framebuffer protocol as a pure parser: the
// streaming thread hands it every run of viewer bytes and gets back the
// events those bytes complete. Versions 3.3, 3.7 and 3.8, security type
// None only, six client messages. The greeting "RFB 003.008\n" is sent by
// the caller before any byte is fed; framebuffer updates come from the
// encoder.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "rfb/server/error.h"
#include "rfb/server/event.h"

namespace zov_desktop::rfb::server {

inline constexpr std::string_view greeting = "RFB 003.008\n";
inline constexpr std::string_view desktop_name = "Kestova Support";

// The most text a ClientCutText may carry; longer ones are refused at once.
inline constexpr std::uint32_t max_cut_text = 1'048'576;

// Either the events in wire order or the error of the unit that failed.
using FeedResult = std::variant<std::vector<RfbEvent>, RfbError>;

class RfbServer {
 public:
  enum class State : std::uint8_t { ProtocolVersion, Security, ClientInit, Normal };

  RfbServer() = default;

  // Appends `bytes` and handles every unit that is now complete. `width`
  // and `height` go into ServerInit if this call produces it. On an error
  // the events of this call are discarded; the server is not used again.
  FeedResult feed(std::span<const std::uint8_t> bytes, std::uint16_t width, std::uint16_t height);

  State state() const { return state_; }
  std::uint8_t minor() const { return minor_; }
  // Bytes held for a unit that is not complete yet.
  std::size_t buffered() const { return input_.size() - consumed_; }

 private:
  // Handles the unit at the front if complete: returns the bytes it used
  // (0 when incomplete), or an error.
  std::variant<std::size_t, RfbError> step(std::span<const std::uint8_t> unit,
                                           std::vector<RfbEvent>& events, std::uint16_t width,
                                           std::uint16_t height);
  std::variant<std::size_t, RfbError> client_message(std::span<const std::uint8_t> unit,
                                                     std::vector<RfbEvent>& events);

  // Bytes received; those before `consumed_` have been handled. Consuming
  // moves the offset only, so a flood of small messages stays linear; the
  // handled prefix is dropped once per call.
  std::vector<std::uint8_t> input_;
  std::size_t consumed_ = 0;
  std::string name_{desktop_name};
  State state_ = State::ProtocolVersion;
  std::uint8_t minor_ = 8;
};

// ServerInit for a framebuffer of `width` x `height` in the server's own
// pixel format, with the desktop name.
std::vector<std::uint8_t> server_init(std::uint16_t width, std::uint16_t height,
                                      std::string_view name);

}  // namespace zov_desktop::rfb::server
