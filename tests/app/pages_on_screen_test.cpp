// The agent's real pages in the real shell on a private Xvfb, as customers
// meet them: at twice the scale (GDK_SCALE=2) the banner's bar and tab are
// drawn at the window's scale, a click where the tab shows reaches it, and
// the banner is not offered in task bars or switchers; from the keyboard,
// Tab goes round every visible control of a page, one stop each.

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status  // Xlib's, not the agent's

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/config.h"
#include "app/embedded_pages.h"
#include "app/windows.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/gtk/private_desktop.h"
#include "session/status.h"

namespace zov_desktop::app::test {
namespace {

namespace shell = platform::shell;
using platform::shell::gtk::wait_for;
using Clock = std::chrono::steady_clock;

struct Rgb {
  int r, g, b;
};
constexpr Rgb kGreen{0x29, 0x80, 0x41};   // the chevrons' strokes
constexpr Rgb kMintBg{0xea, 0xf6, 0xee};  // the hide button

bool near(unsigned long pixel, Rgb c, int tolerance) {
  const int r = static_cast<int>((pixel >> 16) & 0xff), g = static_cast<int>((pixel >> 8) & 0xff),
            b = static_cast<int>(pixel & 0xff);
  return std::abs(r - c.r) <= tolerance && std::abs(g - c.g) <= tolerance && std::abs(b - c.b) <= tolerance;
}

// Where pixels of one colour lie in a window's picture.
struct Patch {
  int count = 0;
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int centre_x() const { return (left + right) / 2; }
  int centre_y() const { return (top + bottom) / 2; }
};

class Screen {
 public:
  explicit Screen(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
  ~Screen() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

  ::Window find(const std::string& title) {
    ::Window root_return = 0, parent = 0, *children = nullptr, found = 0;
    unsigned n = 0;
    if (!XQueryTree(d_, DefaultRootWindow(d_), &root_return, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      char* name = nullptr;
      XWindowAttributes a{};
      if (XFetchName(d_, children[i], &name) && name) {
        if (title == name && XGetWindowAttributes(d_, children[i], &a) && a.map_state == IsViewable) found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }

  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Geometry geometry(::Window w) {
    Geometry g;
    XWindowAttributes a{};
    XGetWindowAttributes(d_, w, &a);
    ::Window child = 0;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &g.x, &g.y, &child);
    g.width = a.width;
    g.height = a.height;
    return g;
  }

  // What the screen shows over the window (the root's picture: a shaped
  // window's cut-outs show what lies below), left of `right_end`.
  Patch find_colour(::Window w, Rgb colour, int tolerance, int right_end = 1 << 30) {
    const Geometry g = geometry(w);
    Patch p;
    XImage* image = XGetImage(d_, DefaultRootWindow(d_), g.x, g.y, static_cast<unsigned>(g.width),
                              static_cast<unsigned>(g.height), AllPlanes, ZPixmap);
    if (!image) return p;
    for (int y = 0; y < g.height; ++y) {
      for (int x = 0; x < std::min(g.width, right_end); ++x) {
        if (!near(XGetPixel(image, x, y), colour, tolerance)) continue;
        ++p.count;
        p.left = std::min(p.left, x), p.right = std::max(p.right, x);
        p.top = std::min(p.top, y), p.bottom = std::max(p.bottom, y);
      }
    }
    XDestroyImage(image);
    return p;
  }

  // The names of the window's _NET_WM_STATE atoms.
  std::vector<std::string> states(::Window w) {
    std::vector<std::string> names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success && data) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        if (char* name = XGetAtomName(d_, atoms[i])) {
          names.emplace_back(name);
          XFree(name);
        }
      }
      XFree(data);
    }
    return names;
  }

  // The window's picture as the screen shows it, but for `edge` columns on
  // either side (where GTK's overlay scroll bar comes and fades when the
  // page scrolls a control into view).
  std::vector<unsigned long> picture(::Window w, int edge) {
    const Geometry g = geometry(w);
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(d_, DefaultRootWindow(d_), g.x, g.y, static_cast<unsigned>(g.width),
                              static_cast<unsigned>(g.height), AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int y = 0; y < g.height; ++y) {
      for (int x = edge; x < g.width - edge; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xffffff);
    }
    XDestroyImage(image);
    return pixels;
  }

  // The pointer there and the keyboard focus on the window, as a window
  // manager gives it.
  void focus(::Window w, int x, int y) {
    const Geometry g = geometry(w);
    XTestFakeMotionEvent(d_, -1, g.x + x, g.y + y, CurrentTime);
    XSetInputFocus(d_, w, RevertToParent, CurrentTime);
    XSync(d_, False);
  }

  // Tab, or Shift+Tab, pressed and released.
  void tab(bool back) {
    const KeyCode shift = XKeysymToKeycode(d_, XK_Shift_L);
    const KeyCode tab = XKeysymToKeycode(d_, XK_Tab);
    if (back) XTestFakeKeyEvent(d_, shift, True, CurrentTime);
    XTestFakeKeyEvent(d_, tab, True, CurrentTime);
    XTestFakeKeyEvent(d_, tab, False, CurrentTime);
    if (back) XTestFakeKeyEvent(d_, shift, False, CurrentTime);
    XSync(d_, False);
  }

  // A left click at a point of the window, as the pointer gives it.
  void click(::Window w, int x, int y) {
    const Geometry g = geometry(w);
    XTestFakeMotionEvent(d_, -1, g.x + x, g.y + y, CurrentTime);
    XSync(d_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(d_, 1, True, CurrentTime);
    XSync(d_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(d_, 1, False, CurrentTime);
    XSync(d_, False);
  }

 private:
  Display* d_;
};

// Pixels that differ between two pictures of one size (all, when the sizes
// differ).
std::size_t differing(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

TEST(BannerScreen, AtScaleTwoItIsDrawnAndHitAtScaleAndStaysOutOfSwitchers) {
  setenv("GDK_SCALE", "2", 1);
  shell::gtk::PrivateDesktop desktop(zov_desktop::test::XServer::Options{.width = 3840, .height = 2160, .depth = 24, .extra_args = {}});
  ASSERT_FALSE(desktop.home.empty());

  shell::Config config = base_config();
  config.assets = embedded_pages();

  std::mutex mutex;
  std::vector<bool> collapses;  // the page's "collapse_banner" calls
  shell::Handlers handlers;
  // The main window first, as in the agent, then the session's banner.
  handlers.setup = [](shell::App& app) {
    if (auto main = app.window(kMainLabel)) (void)main->set_title(kMainTitle);
    (void)app.run_on_main_thread([&app] { sync_windows(app, session::Status::InSession{"Noa Levi"}); });
  };
  handlers.invoke = [&](shell::App& app, shell::Call& call) {
    if (call.command() == "status") {
      call.resolve_text(session::Status(session::Status::InSession{"Noa Levi"}).to_json());
    } else if (call.command() == "collapse_banner") {
      const bool collapsed = json::bool_member(call.args(), "collapsed").value_or(false);
      {
        std::lock_guard lock(mutex);
        collapses.push_back(collapsed);
      }
      call.resolve(json::Value(collapse_banner(app, collapsed)));
    } else if (call.command() == "drag_banner" || call.command() == "stop") {
      call.resolve(json::Value(nullptr));
    } else {
      return false;
    }
    return true;
  };
  shell::gtk::Built built = shell::gtk::build(std::move(config), std::move(handlers));
  ASSERT_TRUE(built.application) << built.error;
  shell::App& app = built.application->app();

  std::thread checker([&] {
    struct Exit {
      shell::App& app;
      ~Exit() { (void)app.exit(0); }
    } exit_at_end{app};
    Screen screen(desktop.x.display());
    ASSERT_TRUE(screen.ok());
    ::Window banner = 0;
    ASSERT_TRUE(wait_for([&] { return (banner = screen.find(kProductName)) != 0; })) << "no banner";
    // Kept out of task bars and window switchers, as a panel is; the main
    // window is listed.
    const auto listed = [](const std::vector<std::string>& states) {
      return std::ranges::count(states, "_NET_WM_STATE_SKIP_TASKBAR") == 0 &&
             std::ranges::count(states, "_NET_WM_STATE_SKIP_PAGER") == 0;
    };
    const auto banner_states = screen.states(banner);
    EXPECT_EQ(std::ranges::count(banner_states, "_NET_WM_STATE_SKIP_TASKBAR"), 1);
    EXPECT_EQ(std::ranges::count(banner_states, "_NET_WM_STATE_SKIP_PAGER"), 1);
    ::Window main = 0;
    EXPECT_TRUE(wait_for([&] { return (main = screen.find(kMainTitle)) != 0; }));
    EXPECT_TRUE(listed(screen.states(main)));

    // The bar: 1160 x 112 physical pixels, its hide button 38 x 32 logical
    // pixels drawn as 76 x 64.
    Patch hide;
    EXPECT_TRUE(wait_for([&] {
      const auto g = screen.geometry(banner);
      // In Hebrew the hide button ends the bar on the left; the mark on the
      // right has this colour too.
      hide = screen.find_colour(banner, kMintBg, 2, g.width / 2);
      return g.width == 1160 && g.height == 112 && hide.right - hide.left + 1 >= 70 && hide.bottom - hide.top + 1 >= 58;
    })) << "the hide button is drawn " << hide.right - hide.left + 1 << " x " << hide.bottom - hide.top + 1;
    ASSERT_GT(hide.count, 0);
    screen.click(banner, hide.centre_x(), hide.centre_y());

    // The tab: 160 x 60, its downward chevron a 12 logical pixels wide line
    // in green, drawn 24 wide.
    Patch chevron;
    EXPECT_TRUE(wait_for([&] {
      const auto g = screen.geometry(banner);
      chevron = screen.find_colour(banner, kGreen, 40);
      return g.width == 160 && g.height == 60 && chevron.right - chevron.left + 1 >= 20;
    })) << "the tab's chevron is drawn " << chevron.right - chevron.left + 1 << " wide";
    ASSERT_GT(chevron.count, 0);
    screen.click(banner, chevron.centre_x(), chevron.centre_y());

    EXPECT_TRUE(wait_for([&] {
      const auto g = screen.geometry(banner);
      return g.width == 1160 && g.height == 112;
    })) << "a click on the tab did not expand the bar";
    std::lock_guard lock(mutex);
    EXPECT_EQ(collapses, (std::vector<bool>{true, false}));
  });
  const int code = built.application->run();
  checker.join();
  EXPECT_EQ(code, 0);
  built.application.reset();
}

// Tab and Shift+Tab on the main page (idle, every permission missing: six
// controls) and the banner's bar (two), in WebKit itself: focus goes round
// the page, one stop per control, with none where nothing shows it, and the
// same status drawn again after each press (as the permission re-check on
// each gain of the window's focus brings it) does not pull it to the code
// field.
TEST(PagesOnScreen, TabAndShiftTabGoRoundEveryVisibleControlOnce) {
  shell::gtk::PrivateDesktop desktop;
  ASSERT_FALSE(desktop.home.empty());

  shell::Config config = base_config();
  config.assets = embedded_pages();
  session::Status::Idle idle;
  idle.missing = {true, true, true};
  const std::string idle_json = session::Status(idle).to_json();
  shell::Handlers handlers;
  handlers.setup = [](shell::App& app) {
    if (auto main = app.window(kMainLabel)) (void)main->set_title(kMainTitle);
    (void)app.run_on_main_thread([&app] { sync_windows(app, session::Status::InSession{"Noa Levi"}); });
  };
  handlers.invoke = [&](shell::App&, shell::Call& call) {
    if (call.window_label() == kBannerLabel && call.command() == "status") {
      call.resolve_text(session::Status(session::Status::InSession{"Noa Levi"}).to_json());
    } else if (call.command() == "status") {
      call.resolve_text(idle_json);
    } else if (call.command() == "flavor") {
      call.resolve(json::Value("prod"));
    } else {
      call.resolve(json::Value(nullptr));
    }
    return true;
  };
  shell::gtk::Built built = shell::gtk::build(std::move(config), std::move(handlers));
  ASSERT_TRUE(built.application) << built.error;
  shell::App& app = built.application->app();

  std::thread checker([&] {
    struct Exit {
      shell::App& app;
      ~Exit() { (void)app.exit(0); }
    } exit_at_end{app};
    Screen screen(desktop.x.display());
    ASSERT_TRUE(screen.ok());
    ::Window main = 0, banner = 0;
    ASSERT_TRUE(wait_for([&] { return (main = screen.find(kMainTitle)) != 0 && (banner = screen.find(kProductName)) != 0; }));

    // What the window shows after each of `2 n + 1` presses: the stops come
    // round every `n` presses, and the `n` stops of a round all differ. Two
    // stops differ in some 1500 pixels or more; a blinking caret in the
    // field, or a frame caught mid-way on a loaded machine, in a few hundred.
    constexpr std::size_t kSame = 500;
    auto walk = [&](::Window w, int edge, std::size_t n, bool back, const char* what) {
      SCOPED_TRACE(std::string(what) + (back ? ", Shift+Tab" : ", Tab"));
      std::vector<std::vector<unsigned long>> seen;
      // From wherever the focus was, into the round.
      screen.tab(back);
      for (std::size_t i = 0; i < 2 * n + 1; ++i) {
        screen.tab(back);
        (void)app.emit("status", w == main ? idle_json : session::Status(session::Status::InSession{"Noa Levi"}).to_json());
        // A press has shown once the picture holds still.
        std::vector<unsigned long> now = screen.picture(w, edge), next;
        for (int still = 0; still < 3;) {
          std::this_thread::sleep_for(std::chrono::milliseconds(150));
          next = screen.picture(w, edge);
          still = differing(now, next) <= kSame ? still + 1 : 0;
          now = std::move(next);
        }
        seen.push_back(std::move(now));
      }
      for (std::size_t i = 0; i + n < seen.size(); ++i) {
        EXPECT_LE(differing(seen[i], seen[i + n]), kSame) << "press " << i + 1 << " and press " << i + n + 1;
      }
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
          EXPECT_GT(differing(seen[i], seen[j]), kSame) << "press " << i + 1 << " and press " << j + 1 << " look alike";
        }
      }
    };

    // The main page drawn with its permission block, the pointer on its
    // margin.
    const auto m = screen.geometry(main);
    screen.focus(main, 4, m.height - 4);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    walk(main, 16, 6, false, "main page");
    walk(main, 16, 6, true, "main page");

    const auto b = screen.geometry(banner);
    screen.focus(banner, b.width / 2, 2);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    walk(banner, 0, 2, false, "banner");
    walk(banner, 0, 2, true, "banner");
  });
  const int code = built.application->run();
  checker.join();
  EXPECT_EQ(code, 0);
  built.application.reset();
}

}  // namespace
}  // namespace zov_desktop::app::test
