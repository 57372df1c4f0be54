#include "support/desktop/desktop.h"

#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <thread>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace zov_desktop::test::desktop {

using Clock = std::chrono::steady_clock;

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

bool Rgb::near(const Rgb& o, int tolerance) const {
  return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance;
}

std::optional<Rect> Picture::find(const Rgb& colour, int tolerance, int min_pixels) const {
  // The largest 4-connected patch of the colour: a button's face, not the
  // stray anti-aliased pixels of the same hue elsewhere.
  const int w = area.width, h = area.height;
  std::vector<int> seen(static_cast<std::size_t>(w) * h, 0);
  std::optional<Rect> best;
  int best_count = 0;
  std::vector<int> stack;
  for (int start = 0; start < w * h; ++start) {
    if (seen[start] || !pixels[start].near(colour, tolerance)) continue;
    int x0 = w, y0 = h, x1 = -1, y1 = -1, count = 0;
    seen[start] = 1;
    stack.assign(1, start);
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      const int x = i % w, y = i / w;
      ++count;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& n : next) {
        if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
        const int j = n[1] * w + n[0];
        if (seen[j] || !pixels[j].near(colour, tolerance)) continue;
        seen[j] = 1;
        stack.push_back(j);
      }
    }
    if (count > best_count) {
      best_count = count;
      best = Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
  }
  if (best_count < min_pixels) return std::nullopt;
  return best;
}

struct Desktop::Conn {
  Display* d = nullptr;
  ~Conn() {
    if (d) XCloseDisplay(d);
  }
  Atom atom(const char* name) const { return XInternAtom(d, name, False); }

  std::vector<unsigned long> cardinals(XWindow w, const char* property, Atom type) const {
    std::vector<unsigned long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, atom(property), 0, 4096, False, type, &actual, &format, &n, &left, &data) ==
            Success &&
        data) {
      if (format == 32) {
        const auto* v = reinterpret_cast<const unsigned long*>(data);
        out.assign(v, v + n);
      }
      XFree(data);
    }
    return out;
  }

  std::optional<std::string> text(XWindow w, const char* property, Atom type) const {
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> out;
    if (XGetWindowProperty(d, w, atom(property), 0, 4096, False, type, &actual, &format, &n, &left, &data) ==
            Success &&
        data) {
      if (format == 8 && actual != 0) out = std::string(reinterpret_cast<char*>(data), n);
      XFree(data);
    }
    return out;
  }
};

namespace {

// Errors of queries about windows that have just gone are expected.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

Desktop::Desktop(const Options& options)
    : x_(XServer::Options{options.width, options.height, 24, {}}), conn_(std::make_unique<Conn>()) {
  if (!options.nested.empty()) {
    nested_ = std::make_unique<Xephyr>(
        x_.display(), Xephyr::Options{options.nested, options.nested.size() > 1, options.nested_args});
  }
  conn_->d = XOpenDisplay(display().c_str());
  if (!conn_->d) throw std::runtime_error("cannot open display " + display());
  XSetErrorHandler(ignore_errors);
  ProcessOptions wm;
  wm.argv = {"openbox", "--sm-disable"};
  wm.env = {{"DISPLAY", display()}, {"HOME", options.home}, {"XDG_CONFIG_HOME", options.home + "/.config"},
            {"XDG_CACHE_HOME", options.home + "/.cache"}};
  wm.stdout_to_stderr = true;
  wm.stderr_file = options.home + "/openbox.log";
  wm_ = std::make_unique<Process>(wm);
  // The window manager is ready once it names its check window on the root.
  const Window root = DefaultRootWindow(conn_->d);
  const bool ready = wait_until(
      [&] { return !conn_->cardinals(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty() || !wm_->running(); },
      std::chrono::seconds(30));
  if (!ready || !wm_->running()) throw std::runtime_error("openbox did not start (see " + wm.stderr_file + ")");
}

Desktop::~Desktop() {
  conn_.reset();
  wm_.reset();
}

std::vector<XWindow> Desktop::windows_titled(const std::string& title) const {
  std::vector<XWindow> out;
  const Window root = DefaultRootWindow(conn_->d);
  for (const auto w : conn_->cardinals(root, "_NET_CLIENT_LIST", XA_WINDOW)) {
    auto name = conn_->text(w, "_NET_WM_NAME", conn_->atom("UTF8_STRING"));
    if (!name) name = conn_->text(w, "WM_NAME", AnyPropertyType);
    if (name && *name == title) out.push_back(w);
  }
  return out;
}

std::optional<XWindow> Desktop::window_titled(const std::string& title) const {
  auto all = windows_titled(title);
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::optional<Rect> Desktop::geometry(XWindow w) const {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(conn_->d, w, &a) || a.map_state != IsViewable) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(conn_->d, w, DefaultRootWindow(conn_->d), 0, 0, &x, &y, &child)) return std::nullopt;
  return Rect{x, y, a.width, a.height};
}

std::vector<std::string> Desktop::wm_state(XWindow w) const {
  std::vector<std::string> out;
  for (const auto a : conn_->cardinals(w, "_NET_WM_STATE", XA_ATOM)) {
    if (char* name = XGetAtomName(conn_->d, a)) {
      out.emplace_back(name);
      XFree(name);
    }
  }
  return out;
}

std::vector<XWindow> Desktop::stacking() const {
  const auto all = conn_->cardinals(DefaultRootWindow(conn_->d), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
  return {all.begin(), all.end()};
}

bool Desktop::shaped(XWindow w) const {
  Bool bounding = False, clip = False;
  int bx, by, cx, cy;
  unsigned bw, bh, cw, ch;
  if (!XShapeQueryExtents(conn_->d, w, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch)) return false;
  if (!bounding) return false;
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(conn_->d, w, ShapeBounding, &count, &ordering);
  XWindowAttributes a{};
  XGetWindowAttributes(conn_->d, w, &a);
  bool partial = count != 1 || rects[0].x != 0 || rects[0].y != 0 || rects[0].width != a.width ||
                 rects[0].height != a.height;
  if (rects) XFree(rects);
  return partial;
}

XWindow Desktop::focused() const {
  Window w = 0;
  int revert = 0;
  XGetInputFocus(conn_->d, &w, &revert);
  return w;
}

int Desktop::width() const {
  XWindowAttributes a{};
  XGetWindowAttributes(conn_->d, DefaultRootWindow(conn_->d), &a);
  return a.width;
}

int Desktop::height() const {
  XWindowAttributes a{};
  XGetWindowAttributes(conn_->d, DefaultRootWindow(conn_->d), &a);
  return a.height;
}

Picture Desktop::grab(const Rect& wanted) const {
  const int screen_width = width(), screen_height = height();
  Picture p;
  Rect area;
  area.x = std::max(wanted.x, 0);
  area.y = std::max(wanted.y, 0);
  area.width = std::max(std::min(wanted.x + wanted.width, screen_width) - area.x, 0);
  area.height = std::max(std::min(wanted.y + wanted.height, screen_height) - area.y, 0);
  p.area = area;
  if (area.width == 0 || area.height == 0) return p;
  XImage* image = XGetImage(conn_->d, DefaultRootWindow(conn_->d), area.x, area.y,
                            static_cast<unsigned>(area.width), static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("cannot read the screen");
  p.pixels.reserve(static_cast<std::size_t>(area.width) * area.height);
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const unsigned long v = XGetPixel(image, x, y);
      p.pixels.push_back(Rgb{static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff),
                             static_cast<int>(v & 0xff)});
    }
  }
  XDestroyImage(image);
  return p;
}

std::string Desktop::xkb_keymap() const {
  std::string out;
  if (run("xkbcomp -xkb " + shell_quote(display()) + " - 2>/dev/null", &out) != 0) out.clear();
  return out;
}

KeyboardLocks Desktop::keyboard_locks() const {
  XkbStateRec state{};
  XkbGetState(conn_->d, XkbUseCoreKbd, &state);
  return {state.locked_mods, state.locked_group};
}

void Desktop::lock_group(unsigned group) const {
  XkbLockGroup(conn_->d, XkbUseCoreKbd, group);
  XSync(conn_->d, False);
}

Keymap Desktop::keys_down() const {
  char bits[32] = {};
  XQueryKeymap(conn_->d, bits);
  Keymap out{};
  for (int i = 0; i < 32; ++i) out[static_cast<std::size_t>(i)] = static_cast<unsigned char>(bits[i]);
  return out;
}

std::vector<unsigned long> Desktop::keyboard_mapping() const {
  // A fresh connection: this one's keymap cache may be stale.
  Display* d = XOpenDisplay(display().c_str());
  if (!d) throw std::runtime_error("cannot open display " + display());
  int low = 0, high = 0, per = 0;
  XDisplayKeycodes(d, &low, &high);
  KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(low), high - low + 1, &per);
  std::vector<unsigned long> out(syms, syms + static_cast<std::size_t>(high - low + 1) * per);
  XFree(syms);
  XCloseDisplay(d);
  return out;
}

int Desktop::xdotool(const std::vector<std::string>& args, std::string* out) const {
  std::string line = "xdotool";
  for (const auto& a : args) line += " " + shell_quote(a);
  return run(line, out);
}

int Desktop::run(const std::string& command, std::string* out) const {
  return run_with_display(display(), command, out);
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout, std::chrono::milliseconds every) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(every);
  }
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace zov_desktop::test::desktop
