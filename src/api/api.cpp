#include "api/api.h"

#include <cstdio>
#include <cstdlib>

#include "api/envelope.h"
#include "api/https_client.h"

namespace zov_desktop::api {
namespace {

std::shared_ptr<const detail::HttpsClient> build_client(const ClientOptions& options) {
  try {
    return std::make_shared<const detail::HttpsClient>(options);
  } catch (const std::exception&) {
    std::fputs("HTTP client\n", stderr);
    std::abort();
  }
}

}  // namespace

// The client comes first, then the base: a misbuilt flavor stops in api_base.
Api::Api(flavor::Flavor flavor) : client_(build_client(ClientOptions{})), flavor_(flavor) {
  base_ = flavor.api_base();
}

Api::Api(std::string base, ClientOptions options)
    : base_(std::move(base)), client_(build_client(options)), flavor_(flavor::Flavor::Prod) {}

runtime::Async<Result<json::Value>> Api::post(std::string path, json::Value body, std::optional<std::string> token) const {
  auto client = client_;  // the coroutine keeps the transport alive
  std::vector<std::pair<std::string, std::string>> headers;
  if (token) headers.emplace_back(std::string(kTokenHeader), std::move(*token));
  auto outcome = co_await client->post(base_ + path, json::write(body), std::move(headers));
  if (auto* failure = std::get_if<detail::HttpFailure>(&outcome)) co_return ApiError::network(std::move(failure->text));
  auto& answer = std::get<detail::HttpAnswer>(outcome);
  const auto parsed = json::parse(answer.body);  // refuses bodies nested too deep
  if (!parsed) co_return ApiError::network("HTTP " + std::to_string(answer.status) + " without an envelope");
  co_return parse_envelope(*parsed);
}

}  // namespace zov_desktop::api
