#include "link/url.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace zov_desktop::link {
namespace {

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Visible ASCII only: nothing that could end or split the request line.
bool target_clean(std::string_view target) {
  for (const char c : target) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7f) return false;
  }
  return true;
}

}  // namespace

std::variant<RelayUrl, std::string> parse_relay_url(std::string_view text, flavor::Flavor flavor) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::string("relay URL does not parse");
  const boost::urls::url_view& url = *parsed;

  RelayUrl out;
  if (url.scheme_id() == boost::urls::scheme::wss) {
    out.tls = true;
  } else if (url.scheme_id() == boost::urls::scheme::ws && flavor == flavor::Flavor::Local) {
    out.tls = false;
  } else {
    return std::string("relay URL scheme not allowed");
  }
  if (!url.has_authority() || url.has_userinfo()) return std::string("relay URL authority not allowed");

  switch (url.host_type()) {
    case boost::urls::host_type::name: {
      const std::string_view host = url.encoded_host();  // percent-escapes are not host characters
      if (host.empty()) return std::string("relay URL without a host");
      for (const char c : host) {
        if (!host_char(c)) return std::string("relay URL host not allowed");
      }
      out.host = std::string(host);
      break;
    }
    case boost::urls::host_type::ipv4:
      out.host = url.host_ipv4_address().to_string();
      out.is_ip = true;
      break;
    case boost::urls::host_type::ipv6:
      out.host = url.host_ipv6_address().to_string();
      out.is_ip = true;
      break;
    default:
      return std::string("relay URL host not allowed");
  }

  const bool bracketed = url.host_type() == boost::urls::host_type::ipv6;
  out.host_header = bracketed ? "[" + out.host + "]" : out.host;
  if (url.has_port()) {
    const std::string_view port = url.port();
    unsigned value = 0;
    if (port.empty() || port.size() > 5) return std::string("relay URL port out of range");
    for (const char c : port) value = value * 10 + static_cast<unsigned>(c - '0');  // digits by the grammar
    if (value == 0 || value > 65535) return std::string("relay URL port out of range");
    out.port = std::to_string(value);
    out.host_header += ":" + out.port;
  } else {
    out.port = out.tls ? "443" : "80";
  }

  std::string target(url.encoded_path());
  if (target.empty()) target = "/";
  if (target.front() != '/') return std::string("relay URL path not allowed");
  if (url.has_query()) {
    target += '?';
    target += url.encoded_query();
  }
  if (!target_clean(target)) return std::string("relay URL path not allowed");
  out.target = std::move(target);
  return out;
}

}  // namespace zov_desktop::link
