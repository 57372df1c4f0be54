#pragma once
// Collects every record logged while it lives, as "level target: message".

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/base_sink.h>

namespace zov_desktop::test {

class LogCapture {
 public:
  // `filter` is set for the capture's lifetime (ZOV_LOG syntax) and the
  // default "info" restored after.
  explicit LogCapture(std::string_view filter = "trace");
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(std::string_view text) const;
  std::size_t count(std::string_view text) const;

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace zov_desktop::test
