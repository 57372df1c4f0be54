#include "rfb/server/rfb_server.h"

#include <string_view>

#include "rfb/server/text.h"

namespace zov_desktop::rfb::server {
namespace {

constexpr std::size_t version_size = 12;
constexpr std::uint8_t security_none = 1;

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v >> 16));
  put16(out, static_cast<std::uint16_t>(v));
}


// Client message types and their fixed sizes (type byte included).
enum : std::uint8_t {
  set_pixel_format = 0,
  set_encodings = 2,
  update_request = 3,
  key_event = 4,
  pointer_event = 5,
  client_cut_text = 6,
};

std::variant<PixelFormat, RfbError> read_pixel_format(const std::uint8_t* p) {
  PixelFormat f;
  f.bits_per_pixel = p[0];
  f.depth = p[1];
  f.big_endian = p[2] != 0;
  f.true_colour = p[3] != 0;
  f.red_max = be16(p + 4);
  f.green_max = be16(p + 6);
  f.blue_max = be16(p + 8);
  f.red_shift = p[10];
  f.green_shift = p[11];
  f.blue_shift = p[12];
  const unsigned bpp = f.bits_per_pixel;
  const bool ok = f.true_colour && (bpp == 8 || bpp == 16 || bpp == 32) && f.red_max != 0 &&
                  f.green_max != 0 && f.blue_max != 0 && f.red_shift < bpp &&
                  f.green_shift < bpp && f.blue_shift < bpp;
  if (!ok) return RfbError::pixel_format();
  return f;
}

}  // namespace

std::vector<std::uint8_t> server_init(std::uint16_t width, std::uint16_t height,
                                      std::string_view name) {
  const PixelFormat f = PixelFormat::server_default();
  std::vector<std::uint8_t> out;
  out.reserve(24 + name.size());
  put16(out, width);
  put16(out, height);
  out.push_back(f.bits_per_pixel);
  out.push_back(f.depth);
  out.push_back(f.big_endian ? 1 : 0);
  out.push_back(f.true_colour ? 1 : 0);
  put16(out, f.red_max);
  put16(out, f.green_max);
  put16(out, f.blue_max);
  out.push_back(f.red_shift);
  out.push_back(f.green_shift);
  out.push_back(f.blue_shift);
  out.insert(out.end(), 3, 0);
  put32(out, static_cast<std::uint32_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  return out;
}

FeedResult RfbServer::feed(std::span<const std::uint8_t> bytes, std::uint16_t width,
                           std::uint16_t height) {
  input_.insert(input_.end(), bytes.begin(), bytes.end());
  std::vector<RfbEvent> events;
  for (;;) {
    const std::span<const std::uint8_t> rest(input_.data() + consumed_, input_.size() - consumed_);
    if (rest.empty()) break;
    auto used = step(rest, events, width, height);
    if (auto* error = std::get_if<RfbError>(&used)) return std::move(*error);
    const std::size_t n = std::get<std::size_t>(used);
    if (n == 0) break;
    consumed_ += n;
  }
  // What is left is at most one incomplete unit, so this moves each byte at
  // most once over the life of the server.
  if (consumed_ > 0) {
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(consumed_));
    consumed_ = 0;
  }
  // A large run leaves a large buffer behind; keep only what a unit needs.
  if (input_.capacity() > 4 * std::size_t{max_cut_text} && input_.size() <= max_cut_text + 8) {
    input_.shrink_to_fit();
  }
  return events;
}

std::variant<std::size_t, RfbError> RfbServer::step(std::span<const std::uint8_t> unit,
                                                    std::vector<RfbEvent>& events,
                                                    std::uint16_t width, std::uint16_t height) {
  switch (state_) {
    case State::ProtocolVersion: {
      if (unit.size() < version_size) return std::size_t{0};
      const std::string text = lossy_utf8(unit.first(version_size));
      if (text == "RFB 003.008\n") {
        minor_ = 8;
      } else if (text == "RFB 003.007\n") {
        minor_ = 7;
      } else if (text == "RFB 003.003\n") {
        minor_ = 3;
      } else if (text.starts_with("RFB 003.")) {
        minor_ = 8;
      } else {
        return RfbError::bad_version(text);
      }
      if (minor_ == 3) {
        // Version 3.3 lets the server choose: None, as a 32-bit number.
        events.emplace_back(RfbEvent::Send{{0, 0, 0, security_none}});
        state_ = State::ClientInit;
      } else {
        events.emplace_back(RfbEvent::Send{{1, security_none}});
        state_ = State::Security;
      }
      return version_size;
    }
    case State::Security: {
      if (unit[0] != security_none) return RfbError::security(unit[0]);
      // Version 3.7 has no SecurityResult for None.
      if (minor_ >= 8) events.emplace_back(RfbEvent::Send{{0, 0, 0, 0}});
      state_ = State::ClientInit;
      return std::size_t{1};
    }
    case State::ClientInit: {
      // The shared flag is ignored: there is only ever one viewer.
      events.emplace_back(RfbEvent::Send{server_init(width, height, name_)});
      events.emplace_back(RfbEvent::Ready{});
      state_ = State::Normal;
      return std::size_t{1};
    }
    case State::Normal:
      return client_message(unit, events);
  }
  return std::size_t{0};
}

std::variant<std::size_t, RfbError> RfbServer::client_message(std::span<const std::uint8_t> unit,
                                                              std::vector<RfbEvent>& events) {
  const std::uint8_t type = unit[0];
  const std::uint8_t* p = unit.data();
  switch (type) {
    case set_pixel_format: {
      if (unit.size() < 20) return std::size_t{0};
      auto format = read_pixel_format(p + 4);
      if (auto* error = std::get_if<RfbError>(&format)) return std::move(*error);
      events.emplace_back(RfbEvent::SetPixelFormat{std::get<PixelFormat>(format)});
      return std::size_t{20};
    }
    case set_encodings: {
      if (unit.size() < 4) return std::size_t{0};
      const std::size_t count = be16(p + 2);
      const std::size_t size = 4 + 4 * count;
      if (unit.size() < size) return std::size_t{0};
      std::vector<std::int32_t> numbers(count);
      for (std::size_t i = 0; i < count; ++i) {
        numbers[i] = static_cast<std::int32_t>(be32(p + 4 + 4 * i));
      }
      events.emplace_back(RfbEvent::SetEncodings{Encodings::from_list(numbers)});
      return size;
    }
    case update_request: {
      if (unit.size() < 10) return std::size_t{0};
      events.emplace_back(UpdateRequest{p[1] != 0, be16(p + 2), be16(p + 4), be16(p + 6), be16(p + 8)});
      return std::size_t{10};
    }
    case key_event: {
      if (unit.size() < 8) return std::size_t{0};
      events.emplace_back(RfbEvent::Key{be32(p + 4), p[1] != 0});
      return std::size_t{8};
    }
    case pointer_event: {
      if (unit.size() < 6) return std::size_t{0};
      events.emplace_back(RfbEvent::Pointer{p[1], be16(p + 2), be16(p + 4)});
      return std::size_t{6};
    }
    case client_cut_text: {
      if (unit.size() < 8) return std::size_t{0};
      // Extended clipboard formats send a negative length; it counts by its
      // size. Widened first, so the most negative value cannot overflow.
      const std::int64_t length = static_cast<std::int32_t>(be32(p + 4));
      const std::uint64_t size = static_cast<std::uint64_t>(length < 0 ? -length : length);
      if (size > max_cut_text) return RfbError::too_large();
      if (unit.size() < 8 + size) return std::size_t{0};
      // Dropped: the clipboard travels as control messages.
      return static_cast<std::size_t>(8 + size);
    }
    default:
      return RfbError::unknown_message(type);
  }
}

}  // namespace zov_desktop::rfb::server
