#pragma once
// The script injected into every page before its own scripts.

namespace zov_desktop::platform::shell::gtk {

// window.zovBridge: invoke(command, args) → Promise (result / error JSON);
// listen(event, callback) → Promise of an unlisten function. Calls go, in
// order, as POST requests of their JSON to "zov://app/.bridge"; answers and
// events come back as JSON arrays to a request for "zov://app/.bridge-inbox"
// that the page keeps open. A main-button press on an element
// that itself carries data-zov-drag-region asks for a window drag.
extern const char kBridgeScript[];

}  // namespace zov_desktop::platform::shell::gtk
