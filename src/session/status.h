#pragma once
// The user-visible state of the agent, shown by the pages.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "permissions/missing.h"

namespace zov_desktop::session {

struct Status {
  struct Idle {
    std::optional<std::string> notice;          // a notice key the pages translate
    std::optional<std::uint64_t> locked_until;  // Unix seconds
    permissions::Missing missing;
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Redeeming {
    friend bool operator==(const Redeeming&, const Redeeming&) = default;
  };
  struct Connecting {
    std::string staff_name;
    friend bool operator==(const Connecting&, const Connecting&) = default;
  };
  struct Online {
    std::string staff_name;
    friend bool operator==(const Online&, const Online&) = default;
  };
  struct InSession {
    std::string admin_name;
    friend bool operator==(const InSession&, const InSession&) = default;
  };

  using Value = std::variant<Idle, Redeeming, Connecting, Online, InSession>;

  Status() = default;
  template <typename V>
    requires std::is_constructible_v<Value, V&&>
  Status(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from each variant

  // The agent counts as idle exactly when the status is Idle, whatever it holds.
  bool is_idle() const { return std::holds_alternative<Idle>(value); }

  // Compact JSON with "state" first and the other keys in declared order
  // (not sorted): the payload of the "status" event and command.
  std::string to_json() const;

  friend bool operator==(const Status&, const Status&) = default;

  Value value;
};

}  // namespace zov_desktop::session
