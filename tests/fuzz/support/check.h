#pragma once
// The one way a fuzz target reports a broken property: a message on
// standard error and abort(), which libFuzzer keeps as a finding and the
// corpus check counts as a failure.

#include <cstdio>
#include <cstdlib>

namespace zov_desktop::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
  std::abort();
}

}  // namespace zov_desktop::fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::zov_desktop::fuzz::fail(#condition, __FILE__, __LINE__))
