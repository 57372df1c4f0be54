// The GTK shell's windows as the X server sees them, on a private Xvfb
// without a compositor: a window the user may not resize takes each size the
// program sets (its size hints follow), and a see-through window takes its
// page's painted area as its shape.

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/gtk/private_desktop.h"

namespace zov_desktop::platform::shell::gtk {
namespace {

using Clock = std::chrono::steady_clock;

// A page painting one rounded box over the whole window.
constexpr char kPage[] =
    "<!DOCTYPE html><html style=\"background:transparent\"><body style=\"margin:0;background:transparent\">"
    "<div style=\"height:100vh;border-radius:14px;background:#fff\"></div></body></html>";

struct Seen {
  int x = 0, y = 0, width = 0, height = 0;  // on the root window
  int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
  bool shaped = false;
  bool corner_in = false, centre_in = false;  // of the bounding shape
};

class Probe {
 public:
  explicit Probe(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
  ~Probe() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

  // The mapped top-level window called `title`, or 0.
  ::Window find(const std::string& title) {
    ::Window root_return = 0, parent = 0, *children = nullptr, found = 0;
    unsigned n = 0;
    if (!XQueryTree(d_, DefaultRootWindow(d_), &root_return, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      char* name = nullptr;
      XWindowAttributes a{};
      if (XFetchName(d_, children[i], &name) && name) {
        if (title == name && XGetWindowAttributes(d_, children[i], &a) && a.map_state == IsViewable) {
          found = children[i];
        }
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }

  Seen see(::Window w) {
    Seen s;
    XWindowAttributes a{};
    XGetWindowAttributes(d_, w, &a);
    ::Window child = 0;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &s.x, &s.y, &child);
    s.width = a.width;
    s.height = a.height;
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(d_, w, &hints, &supplied)) {
      if (hints.flags & PMinSize) s.min_width = hints.min_width, s.min_height = hints.min_height;
      if (hints.flags & PMaxSize) s.max_width = hints.max_width, s.max_height = hints.max_height;
    }
    int bounding = 0, clip = 0, bx = 0, by = 0, cx = 0, cy = 0;
    unsigned bw = 0, bh = 0, cw = 0, ch = 0;
    XShapeQueryExtents(d_, w, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch);
    s.shaped = bounding != 0;
    if (s.shaped) {
      int count = 0, ordering = 0;
      XRectangle* r = XShapeGetRectangles(d_, w, ShapeBounding, &count, &ordering);
      auto inside = [&](int px, int py) {
        for (int i = 0; i < count; ++i) {
          if (px >= r[i].x && px < r[i].x + r[i].width && py >= r[i].y && py < r[i].y + r[i].height) return true;
        }
        return false;
      };
      s.corner_in = inside(0, 0);
      s.centre_in = inside(a.width / 2, a.height / 2);
      if (r) XFree(r);
    }
    return s;
  }

 private:
  Display* d_;
};

TEST(GtkShellWindow, AFixedSeeThroughWindowTakesEverySizeAndItsPageShape) {
  PrivateDesktop desktop;
  ASSERT_FALSE(desktop.home.empty());

  Config config;
  config.product_name = "Shell test";
  config.version = "0";
  config.identifier = "zov-shell-test";
  config.assets = {{"round.html", "text/html", reinterpret_cast<const unsigned char*>(kPage), std::strlen(kPage)}};
  config.content_security_policy = "default-src 'self'; style-src 'unsafe-inline'";

  std::shared_ptr<Window> window;  // the checker's, once the window is up
  Handlers handlers;
  handlers.setup = [](App& app) {
    WindowConfig w;
    w.label = "round";
    w.page = "round.html";
    w.title = "zov-round";
    w.inner_size = {200, 60};
    w.resizable = false;
    w.decorations = false;
    w.shadow = false;
    w.transparent = true;
    w.focused = false;
    if (auto made = app.create_window(w)) (void)made->set_position({100, 100});
  };
  Built built = build(config, std::move(handlers));
  ASSERT_TRUE(built.application) << built.error;
  App& app = built.application->app();

  // Window requests run on the main thread, which runs the loop.
  auto on_main = [&app](std::function<void()> work) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    ASSERT_TRUE(app.run_on_main_thread([work = std::move(work), done] {
      work();
      done->set_value();
    }));
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  };

  std::thread checker([&] {
    struct Exit {
      App& app;
      ~Exit() { (void)app.exit(0); }
    } exit_at_end{app};
    Probe probe(desktop.x.display());
    ASSERT_TRUE(probe.ok());
    ::Window id = 0;
    ASSERT_TRUE(wait_for([&] { return (id = probe.find("zov-round")) != 0; })) << "no window";
    on_main([&] { window = app.window("round"); });
    ASSERT_TRUE(window);

    struct Form {
      int x, y, width, height;
    };
    for (const Form f : {Form{100, 100, 200, 60}, Form{160, 100, 80, 30}, Form{100, 100, 200, 60}}) {
      SCOPED_TRACE(std::to_string(f.width) + "x" + std::to_string(f.height));
      on_main([&] {
        (void)window->set_inner_size({static_cast<double>(f.width), static_cast<double>(f.height)});
        (void)window->set_position({f.x, f.y});
      });
      // The size hints may reach the server after the new geometry.
      Seen s;
      EXPECT_TRUE(wait_for([&] {
        s = probe.see(id);
        return s.x == f.x && s.y == f.y && s.width == f.width && s.height == f.height && s.min_width == f.width &&
               s.max_width == f.width && s.min_height == f.height && s.max_height == f.height;
      })) << s.x << "," << s.y << " " << s.width << "x" << s.height;
      EXPECT_EQ(s.min_width, f.width);
      EXPECT_EQ(s.max_width, f.width);
      EXPECT_EQ(s.min_height, f.height);
      EXPECT_EQ(s.max_height, f.height);
      // No compositor on Xvfb: the rounded corners are cut out of the window.
      EXPECT_TRUE(wait_for([&] {
        s = probe.see(id);
        return s.shaped && !s.corner_in && s.centre_in;
      })) << "shaped " << s.shaped << " corner " << s.corner_in << " centre " << s.centre_in;
    }
  });
  const int code = built.application->run();
  checker.join();
  window.reset();
  EXPECT_EQ(code, 0);
  built.application.reset();
}

}  // namespace
}  // namespace zov_desktop::platform::shell::gtk
