#pragma once
// The agent's two windows following the status, and the banner's placement:
// the bar (580 x 56, 8 logical pixels below the top of the work area) and the
// collapsed tab (80 x 30, touching the top). Main thread only.

#include "platform/shell/shell.h"
#include "session/status.h"

namespace zov_desktop::app {

// Where a banner form goes. Physical pixels; `y` counts only when floating.
struct BannerPlacement {
  platform::shell::LogicalSize size;
  platform::shell::Position position;
};
BannerPlacement banner_placement(const platform::shell::Monitor& monitor, bool floating, bool collapsed,
                                 double centre_x, double y);

// Sizes, then moves the banner; failures are ignored.
void place_banner(platform::shell::Window& banner, const platform::shell::Monitor& monitor, bool floating,
                  bool collapsed, double centre_x, double y);

// In session: opens the banner (once) at the top centre of the primary
// monitor. Otherwise: closes it, and on idle brings "main" back when it is
// minimised and no quit is deferred.
void sync_windows(platform::shell::App& app, const session::Status& status);

// Un-minimises, shows and focuses "main"; each failure ignored.
void show_main(platform::shell::App& app);

// The command "collapse_banner": tab (true) or bar (false), keeping the
// horizontal centre; answers whether the banner is floating (away from the
// top). False without a banner or its geometry.
bool collapse_banner(platform::shell::App& app, bool collapsed);

// After a change of the screen's size or monitors: the banner, in the form
// it has, moved into its monitor's work area as a collapse would place it,
// so that Stop stays on the screen. Nothing without a banner or its
// geometry.
void keep_banner_on_screen(platform::shell::App& app);

// The command "drag_banner": a native drag of the banner, if there is one.
void drag_banner(platform::shell::App& app);

}  // namespace zov_desktop::app
