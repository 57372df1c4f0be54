#pragma once
// The device API client: every call of the agent to the maker's device API
// is a POST of a JSON body to base + path over HTTPS, answered by an envelope.
//
// Ownership and threads: the session manager creates the one Api at start-up
// and owns it for the life of the process; the redeem task and the online
// task use it by reference. It never changes after construction, so post()
// may run from several coroutines at once. post() runs on the caller's
// executor (the runtime thread); abandoning it (task abort, deadline cut)
// closes its connection at once. Nothing is logged, retried or followed
// (redirects come back as answers without an envelope). The desktop token is
// a secret: it never appears in an error text.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "api/error.h"
#include "flavor/flavor.h"
#include "json/json.h"
#include "runtime/asio.h"

namespace zov_desktop::api {

// The endpoints, all under the base URL.
inline constexpr std::string_view kRedeemPath = "/zov/desktop/redeem";          // no token
inline constexpr std::string_view kSocketTicketPath = "/zov/device/socket-ticket";  // token
inline constexpr std::string_view kConfirmPath = "/zov/sessions/confirm";       // token

inline constexpr std::string_view kUserAgent = "ZOV/0.1.4";
inline constexpr std::string_view kTokenHeader = "X-ZOV-Desktop";

struct ClientOptions {
  // Both pass through timing::scaled when used.
  std::chrono::steady_clock::duration connect_timeout = std::chrono::seconds(10);
  std::chrono::steady_clock::duration total_timeout = std::chrono::seconds(20);
  // An answer body over this is a Network error.
  std::size_t body_limit = 1024 * 1024;
};

namespace detail {
class HttpsClient;
}

class Api {
 public:
  // The client for `flavor` with base flavor.api_base(). Stops the program
  // with "HTTP client" when the HTTPS client cannot be built, and (through
  // api_base) for any flavor but production.
  explicit Api(flavor::Flavor flavor);

  // A client for any "https" base (tests use their own server's origin +
  // "/api"); the flavor is production.
  Api(std::string base, ClientOptions options);

  // POSTs `body` (compact JSON, sorted keys) to base + path, with the
  // X-ZOV-Desktop header when `token` is given. The envelope's "data", or
  // the error: Network for transport failures, time-outs, a body over the
  // limit, an answer that is not JSON ("HTTP {status} without an envelope")
  // or not an envelope; Refused for "error": true. The HTTP status is
  // otherwise ignored.
  runtime::Async<Result<json::Value>> post(std::string path, json::Value body, std::optional<std::string> token = {}) const;

  const std::string& base() const { return base_; }
  flavor::Flavor flavor() const { return flavor_; }

 private:
  std::string base_;
  std::shared_ptr<const detail::HttpsClient> client_;
  flavor::Flavor flavor_;
};

}  // namespace zov_desktop::api
