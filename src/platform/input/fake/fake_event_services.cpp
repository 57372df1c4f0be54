#include "platform/input/fake/fake_event_services.h"

namespace zov_desktop::platform::input::fake {
namespace {

class FakeSource : public EventSource {
 public:
  explicit FakeSource(int& alive) : alive_(alive) { ++alive_; }
  ~FakeSource() override { --alive_; }
  FakeSource(const FakeSource&) = delete;
  FakeSource& operator=(const FakeSource&) = delete;

 private:
  int& alive_;
};

}  // namespace

std::unique_ptr<EventSource> FakeEventServices::create_source() {
  const std::size_t n = sources_created++;
  if (no_sources || failing_sources.contains(n)) return nullptr;
  return std::make_unique<FakeSource>(sources_alive);
}

std::optional<Event> FakeEventServices::made(Event event) {
  const std::size_t n = events_created++;
  if (failing_events.contains(n)) return std::nullopt;
  return event;
}

std::optional<Event> FakeEventServices::keyboard_event(const EventSource&, std::uint16_t key_code, bool down) {
  Event e;
  e.type = down ? EventType::KeyDown : EventType::KeyUp;
  e.key_code = key_code;
  return made(e);
}

std::optional<Event> FakeEventServices::mouse_event(const EventSource&, EventType type, Point point,
                                                    std::int32_t button) {
  Event e;
  e.type = type;
  e.point = point;
  e.button = button;
  return made(e);
}

std::optional<Event> FakeEventServices::scroll_line_event(const EventSource&, std::uint32_t wheel_count,
                                                          std::int32_t wheel1, std::int32_t wheel2,
                                                          std::int32_t wheel3) {
  Event e;
  e.type = EventType::ScrollWheel;
  e.wheel_count = wheel_count;
  e.wheel1 = wheel1;
  e.wheel2 = wheel2;
  e.wheel3 = wheel3;
  return made(e);
}

void FakeEventServices::post(const Event& event) { posted.push_back(event); }

}  // namespace zov_desktop::platform::input::fake
