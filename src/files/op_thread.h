#pragma once
// The detached thread that runs one file operation.

#include <atomic>
#include <cstddef>
#include <memory>

#include "fileops/root.h"
#include "files/files.h"
#include "json/json.h"
#include "runtime/queue.h"

namespace zov_desktop::files {

// Tree walks recurse once per folder level, up to PATH_MAX deep.
inline constexpr std::size_t kOperationStackBytes = 8 * 1024 * 1024;

// Starts "zov-file-op": fileops::run of `request` within `root`, its result
// sent on `results` under `operation` (dropped when the queue is closed).
// False when the thread cannot be started.
bool start_operation(fileops::Root root, json::Value request, std::uint64_t operation,
                     std::shared_ptr<std::atomic<bool>> cancel, runtime::Sender<OpResult> results);

}  // namespace zov_desktop::files
