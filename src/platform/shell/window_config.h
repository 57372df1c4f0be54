#pragma once
// How a window is made, and what the shell is configured with.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/geometry.h"

namespace zov_desktop::platform::shell {

struct WindowConfig {
  std::string label;
  std::string page;  // path of an embedded page, such as "index.html"
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool centered = false;
  bool resizable = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;  // the window and the page's background
  bool always_on_top = false;
  bool focused = true;  // takes the keyboard focus when it opens
  bool accept_first_mouse = false;
  bool in_switcher = true;  // listed in task bars, pagers and window switchers
  bool visible = true;
};

// One file served to the pages.
struct Asset {
  std::string path;  // relative, such as "assets/kestova-mark.svg"
  std::string mime_type;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};

// The static application context.
struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the per-user data folder
  std::vector<WindowConfig> windows;  // made when the loop starts
  std::vector<Asset> assets;
  std::string content_security_policy;
};

}  // namespace zov_desktop::platform::shell
