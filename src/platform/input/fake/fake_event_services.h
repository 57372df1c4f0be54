#pragma once
// A recording stand-in for the system's input events: remembers every posted
// event, runs a clock that the test moves, and fails chosen sources or events.

#include <cstddef>
#include <memory>
#include <set>
#include <vector>

#include "platform/input/event_services.h"

namespace zov_desktop::platform::input::fake {

class FakeEventServices : public EventServices {
 public:
  std::unique_ptr<EventSource> create_source() override;
  std::optional<Event> keyboard_event(const EventSource& source, std::uint16_t key_code, bool down) override;
  std::optional<Event> mouse_event(const EventSource& source, EventType type, Point point, std::int32_t button) override;
  std::optional<Event> scroll_line_event(const EventSource& source, std::uint32_t wheel_count, std::int32_t wheel1,
                                         std::int32_t wheel2, std::int32_t wheel3) override;
  void post(const Event& event) override;
  Uptime now() override { return clock; }

  void advance(Uptime by) { clock += by; }

  // What the injector did.
  std::vector<Event> posted;
  std::size_t sources_created = 0;  // attempts, failed ones included
  std::size_t events_created = 0;   // attempts, failed ones included
  int sources_alive = 0;            // made and not yet released

  // What fails: every source, or the n-th attempts (counted from 0).
  bool no_sources = false;
  std::set<std::size_t> failing_sources;
  std::set<std::size_t> failing_events;

  Uptime clock{std::chrono::seconds(1000)};

 private:
  std::optional<Event> made(Event event);
};

}  // namespace zov_desktop::platform::input::fake
