#include "platform/capture/x11/motion.h"

#include "platform/capture/x11/connection.h"

#include <X11/extensions/XInput2.h>

namespace zov_desktop::platform::capture::x11 {

int select_motion(Connection& connection) {
  ::Display* display = connection.get();
  int opcode = 0;
  int event_base = 0;
  int error_base = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event_base, &error_base)) return 0;
  int major = 2;
  int minor = 2;
  if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) return 0;

  const Window root = DefaultRootWindow(display);
  unsigned char bits[XIMaskLen(XI_RawMotion)] = {};
  XISetMask(bits, XI_RawMotion);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(display, root, &mask, 1);
  // Core, not XInput 2, motion on the root: an XInput 2 selection there
  // would take the root's motion from every core client that selects it.
  XSelectInput(display, root, PointerMotionMask);
  XSync(display, False);
  if (connection.take_error()) return 0;
  return opcode;
}

bool is_motion(const XEvent& event, int xi_opcode) {
  if (event.type == MotionNotify) return true;
  return xi_opcode != 0 && event.xcookie.type == GenericEvent && event.xcookie.extension == xi_opcode &&
         event.xcookie.evtype == XI_RawMotion;
}

}  // namespace zov_desktop::platform::capture::x11
