#pragma once
// What the streaming thread writes into the link's outgoing queue, always
// with a blocking send (the thread takes no commands while the link is
// slow), and the picture work done before encoding.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "frame/changes.h"
#include "frame/frame.h"
#include "json/json.h"
#include "link/items.h"

namespace zov_desktop::stream {

// The largest binary link message.
inline constexpr std::size_t max_binary_message = 65'536;

// Queues `bytes` as binary messages of at most 65,536 bytes, in order; false
// at the first failed send (the rest is dropped).
bool send_rfb(link::OutgoingSender& outgoing, std::span<const std::uint8_t> bytes);

// Queues `value` as one compact JSON text message; false when the queue is closed.
bool send_json(link::OutgoingSender& outgoing, const json::Value& value);

// A FramebufferUpdate of one DesktopSize rectangle announcing `width` x `height`.
std::vector<std::uint8_t> desktop_size_update(std::uint16_t width, std::uint16_t height);

// Every pixel becomes its gray level (77 R + 150 G + 29 B) >> 8; alpha stays.
void to_gray(frame::Frame& frame);
// The same, only within the changed rectangles.
void to_gray(frame::Frame& frame, const frame::Changes& changed);

}  // namespace zov_desktop::stream
