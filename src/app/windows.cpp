#include "app/windows.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "app/config.h"
#include "app/exiting.h"

namespace zov_desktop::app {
namespace {

namespace shell = platform::shell;

constexpr shell::LogicalSize kBar{580, 56};
constexpr shell::LogicalSize kTab{80, 30};
constexpr double kBarGap = 8;  // logical pixels below the top of the work area

// Halves away from zero, limited to 32 bits; not a number is 0.
std::int32_t to_pixel(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

// The upper bound first, so a banner larger than the work area aligns to its
// left or top edge; fmin and fmax let a NaN give way to the other operand.
double clamp_into(double v, double low, double high) { return std::fmax(std::fmin(v, high), low); }

}  // namespace

BannerPlacement banner_placement(const shell::Monitor& monitor, bool floating, bool collapsed, double centre_x,
                                 double y) {
  const shell::LogicalSize size = collapsed ? kTab : kBar;
  const double gap = collapsed ? 0 : kBarGap;
  const double s = monitor.scale_factor;
  const auto& wa = monitor.work_area;
  const double wx = wa.x, wy = wa.y, ww = wa.width, wh = wa.height;

  if (!floating) y = wy + gap * s;
  double x = centre_x - size.width * s / 2;
  x = clamp_into(x, wx, wx + ww - size.width * s);
  y = clamp_into(y, wy, wy + wh - size.height * s);
  return {size, {to_pixel(x), to_pixel(y)}};
}

void place_banner(shell::Window& banner, const shell::Monitor& monitor, bool floating, bool collapsed,
                  double centre_x, double y) {
  const BannerPlacement p = banner_placement(monitor, floating, collapsed, centre_x, y);
  // The size first, so the position is applied to the new size.
  (void)banner.set_inner_size(p.size);
  (void)banner.set_position(p.position);
}

void sync_windows(shell::App& app, const session::Status& status) {
  if (std::holds_alternative<session::Status::InSession>(status.value)) {
    if (app.window(kBannerLabel)) return;  // open already: neither re-made nor moved
    auto banner = app.create_window(banner_window());
    if (!banner) return;  // tried again on the next in-session status
    if (auto primary = banner->primary_monitor()) {
      const auto& wa = primary->work_area;
      place_banner(*banner, *primary, false, false, wa.x + wa.width / 2.0, 0);
    }
    return;
  }
  if (auto banner = app.window(kBannerLabel)) (void)banner->close();
  if (!status.is_idle()) return;
  auto main = app.window(kMainLabel);
  if (main && main->is_minimized().value_or(false) && !EXITING.load()) show_main(app);
}

void show_main(shell::App& app) {
  auto main = app.window(kMainLabel);
  if (!main) return;
  (void)main->unminimize();
  (void)main->show();
  (void)main->set_focus();
}

void keep_banner_on_screen(shell::App& app) {
  auto banner = app.window(kBannerLabel);
  if (!banner) return;
  const auto monitor = banner->current_monitor();
  const auto size = banner->outer_size();
  if (!monitor || !size) return;
  // The form it has: nearer the tab's width or the bar's.
  const bool collapsed = size->width < (kBar.width + kTab.width) / 2.0 * monitor->scale_factor;
  (void)collapse_banner(app, collapsed);
}

bool collapse_banner(shell::App& app, bool collapsed) {
  auto banner = app.window(kBannerLabel);
  if (!banner) return false;
  auto monitor = banner->current_monitor();
  auto position = banner->outer_position();
  auto size = banner->outer_size();
  if (!monitor || !position || !size) return false;
  const double y = position->y;
  const bool floating = y > monitor->work_area.y + kBarGap * monitor->scale_factor + 1;
  const double centre_x = position->x + size->width / 2.0;
  place_banner(*banner, *monitor, floating, collapsed, centre_x, y);
  return floating;
}

void drag_banner(shell::App& app) {
  if (auto banner = app.window(kBannerLabel)) (void)banner->start_dragging();
}

}  // namespace zov_desktop::app
