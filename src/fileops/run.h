#pragma once
// One file-operation request, run to its end on the calling thread (the
// file service's "zov-file-op" thread).

#include <atomic>

#include "fileops/root.h"
#include "json/json.h"

namespace zov_desktop::fileops {

// Performs the "file.mkdir", "file.rename", "file.delete", "file.move" or
// "file.copy" request within `root` and returns its "file.op.result". A set
// `cancel` gives "CANCELLED" (done 0) before anything else; it is read again
// between the entries of a delete or copy and the blocks of copied files.
// Never throws.
json::Value run(const Root& root, const json::Value& request, const std::atomic<bool>& cancel);

}  // namespace zov_desktop::fileops
