#pragma once
// The script injected into every page before its own scripts.

namespace zov_desktop::platform::shell::gtk {

// window.zovBridge: invoke(command, args) → Promise (result / error JSON);
// listen(event, callback) → Promise of an unlisten function. Calls go to the
// script message handler "zov"; answers come back through
// window.__zovBridgeReply(id, ok, value), events through
// window.__zovBridgeEvent(name, payload). A main-button press on an element
// that itself carries data-zov-drag-region asks for a window drag.
extern const char kBridgeScript[];

}  // namespace zov_desktop::platform::shell::gtk
