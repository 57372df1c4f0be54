#pragma once

#include "runtime/queue.h"

namespace zov_desktop::session {

// One stop request to the online task. The queue closing (its last sender
// dropped) is a stop request too.
struct Control {};

using ControlSender = runtime::Sender<Control>;
using ControlReceiver = runtime::Receiver<Control>;

}  // namespace zov_desktop::session
