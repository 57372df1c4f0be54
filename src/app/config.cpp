#include "app/config.h"

#include "app/data_folder.h"

namespace zov_desktop::app {

platform::shell::WindowConfig main_window() {
  platform::shell::WindowConfig w;
  w.label = kMainLabel;
  w.page = "index.html";
  w.title = kProductName;
  w.inner_size = {600, 560};
  w.min_inner_size = platform::shell::LogicalSize{360, 380};
  w.centered = true;
  return w;
}

platform::shell::WindowConfig banner_window() {
  platform::shell::WindowConfig w;
  w.label = kBannerLabel;
  w.page = "banner.html";
  w.title = kProductName;
  w.inner_size = {580, 56};
  w.resizable = false;
  w.decorations = false;
  w.shadow = false;
  w.transparent = true;
  w.always_on_top = true;
  w.focused = false;
  w.accept_first_mouse = true;
  w.in_switcher = false;  // like a panel: not a window of its own to switch to
  return w;
}

platform::shell::Config base_config() {
  platform::shell::Config c;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kBundleId;
  c.windows = {main_window()};
  c.content_security_policy = kContentSecurityPolicy;
  return c;
}

}  // namespace zov_desktop::app
