#pragma once
// A minimal RFB endpoint for tests: one loopback connection served by
// RfbServer and Encoder on a picture the test controls. Each pending
// request is answered as soon as the encoder has something for it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "frame/frame.h"
#include "rfb/encoder/encoder.h"
#include "rfb/server/rfb_server.h"

namespace zov_desktop::rfb::test {

class Harness {
 public:
  explicit Harness(frame::Frame picture);
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  std::uint16_t port() const { return port_; }
  void set_picture(frame::Frame picture);
  // The protocol error that ended the connection, if any.
  std::optional<std::string> error() const;

 private:
  void run();
  void serve(int fd);
  bool write_all(int fd, const std::uint8_t* data, std::size_t size);

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  frame::Frame picture_;
  std::optional<std::string> error_;
  std::thread thread_;
};

}  // namespace zov_desktop::rfb::test
