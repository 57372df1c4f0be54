#include "flavor/flavor.h"

#include <cstdio>
#include <cstdlib>

namespace zov_desktop::flavor {
namespace {

constexpr std::size_t kMaxRepeaterUrl = 512;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool authority_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == ':' || c == '[' || c == ']';
}

bool starts_with_lower(std::string_view url, std::string_view prefix) {
  if (url.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(url[i]) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view Flavor::debug_name() const {
  switch (variant_) {
    case Prod: return "Prod";
    case Staging: return "Staging";
    case Local: return "Local";
  }
  return "Prod";
}

std::string_view Flavor::page_name() const {
  switch (variant_) {
    case Prod: return "prod";
    case Staging: return "staging";
    case Local: return "local";
  }
  return "prod";
}

std::string Flavor::api_base() const {
  if (*this != Flavor(Prod)) {
    std::fprintf(stderr,
                 "assertion `left == right` failed: this build talks only to its own server\n"
                 "  left: %.*s\n right: Prod\n",
                 static_cast<int>(debug_name().size()), debug_name().data());
    std::abort();
  }
  return std::string(ZOV_API_ORIGIN) + "/api";
}

bool Flavor::repeater_allowed(std::string_view url) const {
  if (url.empty()) return false;
  // The scheme is matched without regard to ASCII case; only ASCII letters
  // fold, so a non-ASCII byte can never turn into an allowed character.
  std::string_view rest;
  if (starts_with_lower(url, "wss://")) {
    rest = url.substr(6);
  } else if (variant_ == Local && starts_with_lower(url, "ws://")) {
    rest = url.substr(5);
  } else {
    return false;
  }
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) return false;
  for (const char c : authority) {
    if (c == '@' || !authority_char(c)) return false;
  }
  return url.size() <= kMaxRepeaterUrl;
}

}  // namespace zov_desktop::flavor
