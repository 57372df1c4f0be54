#include "platform/capture/screen_capture.h"

namespace zov_desktop::platform::capture {

std::string Error::render() const { return details.empty() ? kind : kind + ": " + details; }

}  // namespace zov_desktop::platform::capture
