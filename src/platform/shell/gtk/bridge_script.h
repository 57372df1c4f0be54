#pragma once
// The script injected into every page before its own scripts, and the
// names its requests carry.

#include <cstddef>

namespace zov_desktop::platform::shell::gtk {

// window.zovBridge: invoke(command, args) → Promise (result / error JSON);
// listen(event, callback) → Promise of an unlisten function. Calls go, in
// order, as POST requests to "zov://app/.bridge" whose kMessageHeader holds
// their JSON (in ASCII: the program never reads a request's body); answers
// and events come back as JSON arrays to a POST to "zov://app/.bridge-inbox"
// that the page keeps open. Every request names its document (kDocumentHeader:
// a random identity made when the document starts), so that answers reach
// only the document that asked. A main-button press on an element that
// itself carries data-zov-drag-region asks for a window drag.
extern const char kBridgeScript[];

// kBridgeScript spells these three the same way.
inline constexpr char kDocumentHeader[] = "X-Zov-Document";
inline constexpr char kMessageHeader[] = "X-Zov-Message";
// The longest message, in bytes of its ASCII JSON; the pages send a few
// dozen. A longer call fails in the page before it is sent.
inline constexpr std::size_t kLongestMessage = 64 * 1024;

}  // namespace zov_desktop::platform::shell::gtk
