#include "fileops/seam.h"

#include <atomic>

namespace zov_desktop::fileops {

namespace {

std::atomic<bool> installed{false};

SeamHook& hook_slot() {
  static SeamHook hook;
  return hook;
}

}  // namespace

void set_seam_hook(SeamHook hook) {
  installed.store(false);
  hook_slot() = std::move(hook);
  installed.store(static_cast<bool>(hook_slot()));
}

void at_seam(Seam seam, std::string_view name) {
  if (!installed.load(std::memory_order_acquire)) return;
  hook_slot()(seam, name);
}

}  // namespace zov_desktop::fileops
