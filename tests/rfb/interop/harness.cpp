#include "harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace zov_desktop::rfb::test {

using server::RfbEvent;

Harness::Harness(frame::Frame picture) : picture_(std::move(picture)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 1) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("harness: cannot listen on loopback");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { run(); });
}

Harness::~Harness() {
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

void Harness::set_picture(frame::Frame picture) {
  std::lock_guard lock(mutex_);
  picture_ = std::move(picture);
}

std::optional<std::string> Harness::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void Harness::run() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve(fd);
    ::close(fd);
    return;
  }
}

bool Harness::write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void Harness::serve(int fd) {
  server::RfbServer rfb;
  encoder::Encoder encoder;
  std::optional<UpdateRequest> pending;
  if (!write_all(fd, reinterpret_cast<const std::uint8_t*>(server::greeting.data()),
                 server::greeting.size())) {
    return;
  }
  std::vector<std::uint8_t> buffer(65536);
  while (!stop_) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) > 0) {
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) return;
      std::uint16_t w, h;
      {
        std::lock_guard lock(mutex_);
        w = static_cast<std::uint16_t>(picture_.width);
        h = static_cast<std::uint16_t>(picture_.height);
      }
      auto result = rfb.feed({buffer.data(), static_cast<std::size_t>(n)}, w, h);
      if (auto* e = std::get_if<server::RfbError>(&result)) {
        std::lock_guard lock(mutex_);
        error_ = e->display();
        return;
      }
      for (const RfbEvent& event : std::get<std::vector<RfbEvent>>(result)) {
        if (auto* send = event.get_if<RfbEvent::Send>()) {
          if (!write_all(fd, send->bytes.data(), send->bytes.size())) return;
        } else if (auto* pf = event.get_if<RfbEvent::SetPixelFormat>()) {
          encoder.set_pixel_format(pf->format);
          encoder.mark_all_stale();
        } else if (auto* enc = event.get_if<RfbEvent::SetEncodings>()) {
          encoder.set_encodings(enc->encodings);
          encoder.mark_all_stale();
        } else if (auto* req = event.get_if<RfbEvent::UpdateRequest>()) {
          if (!req->incremental) encoder.mark_all_stale();
          pending = *req;
        }
      }
    }
    if (pending) {
      std::optional<std::vector<std::uint8_t>> update;
      {
        std::lock_guard lock(mutex_);
        update = encoder.update(picture_, *pending);
      }
      if (update) {
        pending.reset();
        if (!write_all(fd, update->data(), update->size())) return;
      }
    }
  }
}

}  // namespace zov_desktop::rfb::test
