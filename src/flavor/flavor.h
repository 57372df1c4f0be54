#pragma once
// The build flavor: which deployment this build belongs to. Fixed at build
// time (this build is production); it decides the device API's base URL and
// which relay URLs the agent may connect to.

#include <cstdint>
#include <string>
#include <string_view>

namespace zov_desktop::flavor {

class Flavor {
 public:
  enum Variant : std::uint8_t { Prod, Staging, Local };

  constexpr Flavor(Variant v) : variant_(v) {}  // NOLINT: implicit by design

  constexpr Variant variant() const { return variant_; }
  friend constexpr bool operator==(Flavor, Flavor) = default;

  // "Prod", "Staging", "Local".
  std::string_view debug_name() const;

  // The name the pages see through the `flavor` command: "prod", "staging", "local".
  std::string_view page_name() const;

  // The device API's base URL: the build's https origin followed by "/api".
  // Defined for Prod only; any other flavor stops the program, since the
  // flavor is a build-time constant and anything else is a misbuilt program.
  std::string api_base() const;

  // Whether the agent may open its relay link to `url` (the redeem answer's
  // "repeater_url"): "wss://" always, "ws://" only under Local; a non-empty
  // authority of letters, digits, '-', '.', ':', '[' and ']' only (no '@');
  // at most 512 bytes in all.
  bool repeater_allowed(std::string_view url) const;

 private:
  Variant variant_;
};

// The flavor of this build.
inline constexpr Flavor kBuild = Flavor::Prod;

}  // namespace zov_desktop::flavor
