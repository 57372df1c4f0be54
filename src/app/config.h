#pragma once
// The agent's static configuration: product, version, its two windows and
// the content security policy of its pages.

#include <string>

#include "platform/shell/window_config.h"

namespace zov_desktop::app {

inline constexpr char kProductName[] = "Kestova Support";
inline constexpr char kVersion[] = "0.1.4";
// The title of "main" once the agent runs.
inline constexpr char kMainTitle[] = "Kestova Support v0.1.4";

inline constexpr char kMainLabel[] = "main";
inline constexpr char kBannerLabel[] = "banner";

// Pages may load only the files the program serves (no inline script or
// style, no frames, plug-ins or forms) and talk only to the bridge.
inline constexpr char kContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src zov:; "
    "form-action 'none'; base-uri 'none'; object-src 'none'; frame-src 'none'";

// "main": index.html, 600 x 560, at least 360 x 380, centred.
platform::shell::WindowConfig main_window();

// "banner": banner.html, 580 x 56, no frame or shadow, transparent, always on
// top, not focused on opening, acting on the first click, not listed in task
// bars or window switchers.
platform::shell::WindowConfig banner_window();

// The configuration without the pages (the program adds those).
platform::shell::Config base_config();

}  // namespace zov_desktop::app
