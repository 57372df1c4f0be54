#include "support/desktop/private_network.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef ZOV_TEST_API_ORIGIN
#error "ZOV_TEST_API_ORIGIN must name the agent's device API origin"
#endif

namespace zov_desktop::test::desktop {
namespace {

bool is_ipv4(const std::string& host) {
  in_addr a{};
  return inet_pton(AF_INET, host.c_str(), &a) == 1;
}

bool is_loopback(const std::string& host) {
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) == 1) return (ntohl(a.s_addr) >> 24) == 127;
  return host == "localhost";
}

std::string error_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool write_file(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

void loopback_up() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(error_text("socket"));
  ifreq req{};
  std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
  const bool ok = ioctl(fd, SIOCGIFFLAGS, &req) == 0 && ((req.ifr_flags |= IFF_UP | IFF_RUNNING), true) &&
                  ioctl(fd, SIOCSIFFLAGS, &req) == 0;
  const std::string failure = ok ? "" : error_text("bringing up lo");
  close(fd);
  if (!ok) throw std::runtime_error(failure);
}

// A private /etc/hosts naming `host` 127.0.0.1, in this mount namespace only.
void hosts_point_at_loopback(const std::string& host) {
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    throw std::runtime_error(error_text("making the mounts private"));
  }
  std::ostringstream text;
  text << "127.0.0.1\t" << host << "\n";
  if (std::ifstream old("/etc/hosts"); old) text << old.rdbuf();
  char path[] = "/tmp/zov-hosts-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error(error_text("mkstemp"));
  const std::string body = text.str();
  const bool written = write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
  fchmod(fd, 0644);
  close(fd);
  // The bind keeps the file's inode; its name can go at once.
  const bool bound = written && mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
  const std::string failure = bound ? "" : error_text("binding /etc/hosts");
  unlink(path);
  if (!bound) throw std::runtime_error(failure);
}

Network isolate_once() {
  const Origin& origin = agent_origin();
  const bool named = !is_ipv4(origin.host);
  if (!named && !is_loopback(origin.host)) {
    throw std::runtime_error("the device API origin " + origin.text +
                             " names an address that is not loopback; the test cannot serve it");
  }
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  int flags = CLONE_NEWNET | CLONE_NEWNS;
  if (uid != 0) flags |= CLONE_NEWUSER;
  if (unshare(flags) != 0) {
    const std::string why = error_text("no private network namespace");
    if (is_loopback(origin.host)) return Network{false, why + "; serving " + origin.text + " on the shared loopback"};
    throw std::runtime_error(why + ". The agent of this build talks to " + origin.text +
                             ", which the test can serve only in a private network namespace (run as root, or "
                             "allow unprivileged user namespaces), or configure the test build with "
                             "-DZOV_API_ORIGIN=https://127.0.0.1:<free port>");
  }
  if (flags & CLONE_NEWUSER) {
    // Root inside, this user outside: enough to own the new namespaces.
    if (!write_file("/proc/self/setgroups", "deny") ||
        !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      throw std::runtime_error(error_text("mapping the user namespace"));
    }
  }
  loopback_up();
  if (named) hosts_point_at_loopback(origin.host);
  return Network{true, {}};
}

}  // namespace

std::optional<Origin> parse_origin(std::string_view text) {
  constexpr std::string_view scheme = "https://";
  if (text.substr(0, scheme.size()) != scheme) return std::nullopt;
  const std::string_view authority = text.substr(scheme.size());
  if (authority.empty() || authority.find_first_of("/?#@[") != std::string_view::npos) return std::nullopt;
  Origin origin;
  origin.text = std::string(text);
  const auto colon = authority.find(':');
  origin.host = std::string(authority.substr(0, colon));
  if (origin.host.empty()) return std::nullopt;
  if (colon != std::string_view::npos) {
    const std::string_view digits = authority.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned port = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port == 0 || port > 65535) return std::nullopt;
    origin.port = static_cast<std::uint16_t>(port);
  }
  return origin;
}

const Origin& agent_origin() {
  static const Origin origin = [] {
    auto parsed = parse_origin(ZOV_TEST_API_ORIGIN);
    if (!parsed) throw std::runtime_error(std::string("cannot read the device API origin ") + ZOV_TEST_API_ORIGIN);
    return *parsed;
  }();
  return origin;
}

Network isolate_network() {
  static const Network network = isolate_once();
  return network;
}

std::string listen_address(const Origin& origin) { return is_ipv4(origin.host) ? origin.host : "127.0.0.1"; }

}  // namespace zov_desktop::test::desktop
