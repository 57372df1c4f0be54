// An X client of known content that records the input it receives, for the
// whole-session test: one undecorated window at the top left of the screen,
// as wide as the screen and 20 pixels less high (a window manager takes an
// undecorated window the size of the screen for a full-screen one, above
// every other), painted in four flat quadrants, printing one line per event on its standard output:
//   ready <window id>           mapped, painted and given the focus
//   key <keysym name> <text> <keysym> <state>
//                               a key press as XLookupString reads it when
//                               the recorder handles the event: the text in
//                               hex ("-" when none), the keysym and the
//                               event's state (modifiers and XKB group) in hex
//   button <n> <x> <y>          a button press, window coordinates
//   focus                       it has the keyboard focus
// On the input line "animate" it starts repainting its bottom right quadrant
// with fresh noise 50 times a second (a screen that keeps changing, costly
// to encode); on "late <ms>" it reads its queue that long after the events
// came, as a busy application does ("late 0": at once again); it ends when
// its standard input ends.

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

// Top left, top right, bottom left, bottom right; none is dark, so a black
// pixel on top of them always belongs to someone else.
constexpr unsigned long kColours[4] = {0xc81e1e, 0x1e9e3c, 0x2846c8, 0xe6c828};

void paint(Display* d, Window w, GC gc, int width, int height) {
  for (int i = 0; i < 4; ++i) {
    XSetForeground(d, gc, kColours[i]);
    XFillRectangle(d, w, gc, (i % 2) * (width / 2), (i / 2) * (height / 2), static_cast<unsigned>(width / 2 + 1),
                   static_cast<unsigned>(height / 2 + 1));
  }
  XFlush(d);
}

std::string hex(const char* text, int n) {
  if (n <= 0) return "-";
  std::string out;
  char b[3];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(text[i]));
    out += b;
  }
  return out;
}

}  // namespace

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "recorder: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(d);
  const int width = DisplayWidth(d, screen);
  const int height = DisplayHeight(d, screen) - 20;
  XSetWindowAttributes attrs{};
  attrs.background_pixel = kColours[0];
  attrs.event_mask = KeyPressMask | ButtonPressMask | ExposureMask | StructureNotifyMask | FocusChangeMask;
  const Window w = XCreateWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWBackPixel | CWEventMask, &attrs);
  XStoreName(d, w, "zov-recorder");
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.width = width;
  hints.height = height;
  XSetWMNormalHints(d, w, &hints);
  XWMHints wm{};
  wm.flags = InputHint;
  wm.input = True;
  XSetWMHints(d, w, &wm);
  // No frame: the window's pixels start at the screen's corner.
  const long motif[5] = {2, 0, 0, 0, 0};
  const Atom motif_atom = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  XChangeProperty(d, w, motif_atom, motif_atom, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
  XMapWindow(d, w);
  const GC gc = XCreateGC(d, w, 0, nullptr);

  bool mapped = false, announced = false, animating = false;
  int late_ms = 0;
  const int nw = width / 2, nh = height / 2;
  std::vector<char> noise(static_cast<std::size_t>(nw) * nh * 4);
  XImage* frame = XCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)), ZPixmap, 0,
                               noise.data(), static_cast<unsigned>(nw), static_cast<unsigned>(nh), 32, 0);
  unsigned state = 1;
  std::string input;
  pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    if (animating && frame) {
      for (std::size_t i = 0; i < noise.size(); i += 4) {
        state = state * 1664525u + 1013904223u;
        std::memcpy(&noise[i], &state, 4);
      }
      XPutImage(d, w, gc, frame, 0, 0, width - nw, height - nh, static_cast<unsigned>(nw), static_cast<unsigned>(nh));
      XFlush(d);
    }
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      switch (ev.type) {
        case MapNotify:
          mapped = true;
          break;
        case Expose:
          if (ev.xexpose.count == 0) paint(d, w, gc, width, height);
          if (mapped && !announced) {
            XSetInputFocus(d, w, RevertToParent, CurrentTime);
            // Xlib loads the keymap at the first lookup and only then asks
            // to hear of its changes: a key bound meanwhile would stay
            // unknown to it. Loaded now, before any key comes.
            XKeysymToKeycode(d, XK_a);
            XSync(d, False);
            announced = true;
            std::printf("ready %lu\n", w);
          }
          break;
        case FocusIn:
          std::printf("focus\n");
          break;
        case MappingNotify:
          XRefreshKeyboardMapping(&ev.xmapping);
          break;
        case KeyPress: {
          char text[32];
          KeySym sym = NoSymbol;
          const int n = XLookupString(&ev.xkey, text, sizeof text, &sym, nullptr);
          const char* name = XKeysymToString(sym);
          std::printf("key %s %s %lx %x\n", name ? name : "NoSymbol", hex(text, n).c_str(), sym, ev.xkey.state);
          break;
        }
        case ButtonPress:
          std::printf("button %u %d %d\n", ev.xbutton.button, ev.xbutton.x, ev.xbutton.y);
          break;
        default:
          break;
      }
      std::fflush(stdout);
    }
    if (poll(fds, 2, animating ? 20 : -1) < 0) continue;
    // Busy elsewhere: what came stays queued in the connection meanwhile.
    if (late_ms > 0 && (fds[0].revents & POLLIN)) poll(nullptr, 0, late_ms);
    if (fds[1].revents) {
      char buf[256];
      const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;
      input.append(buf, static_cast<std::size_t>(n));
      std::size_t nl;
      while ((nl = input.find('\n')) != std::string::npos) {
        const std::string line = input.substr(0, nl);
        input.erase(0, nl + 1);
        if (line == "animate") animating = true;
        if (line.rfind("late ", 0) == 0) late_ms = std::atoi(line.c_str() + 5);
      }
    }
  }
  if (frame) {
    frame->data = nullptr;  // the vector's
    XDestroyImage(frame);
  }
  XCloseDisplay(d);
  return 0;
}
