#include "support/xephyr/xephyr.h"

namespace zov_desktop::test {

Xephyr::Xephyr(const std::string& parent_display, const Options& options) {
  std::vector<std::string> args = {"-nolisten", "tcp", "-noreset"};
  if (options.xinerama) args.push_back("+xinerama");
  for (const auto& [w, h] : options.screens) {
    args.push_back("-screen");
    args.push_back(std::to_string(w) + "x" + std::to_string(h));
  }
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  process_ = start_x_process("Xephyr", args, parent_display);
}

Xephyr::~Xephyr() { stop_x_process(process_); }

}  // namespace zov_desktop::test
