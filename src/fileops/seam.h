#pragma once
// Points where the file system may change under a running operation. Tests
// install a hook to change it there deterministically instead of racing;
// the agent installs none, and then a seam costs one atomic load.

#include <functional>
#include <string_view>

namespace zov_desktop::fileops {

enum class Seam {
  Commit,   // just before an entry is created or renamed into place; name = the new name
  Descend,  // just before a folder found in a walk is opened; name = the folder's name
  Block,    // just before a block of a copied file is read; name = the file's name
};

using SeamHook = std::function<void(Seam seam, std::string_view name)>;

// Installs `hook` (an empty one removes it). Not for use while an operation
// runs on another thread.
void set_seam_hook(SeamHook hook);

// Runs the installed hook, if any.
void at_seam(Seam seam, std::string_view name);

}  // namespace zov_desktop::fileops
