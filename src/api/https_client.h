#pragma once
// The HTTPS transport under Api (not for other modules): one TLS connection
// per request, verified against the system trust store, no redirects.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "api/api.h"

namespace zov_desktop::api::detail {

struct HttpAnswer {
  unsigned status = 0;
  std::string body;
};

struct HttpFailure {
  std::string text;  // never holds header values or the body
};

class HttpsClient {
 public:
  // Throws when the TLS context cannot be set up.
  explicit HttpsClient(const ClientOptions& options);
  ~HttpsClient();

  runtime::Async<std::variant<HttpAnswer, HttpFailure>> post(std::string url, std::string body,
                                                    std::vector<std::pair<std::string, std::string>> headers) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace zov_desktop::api::detail
