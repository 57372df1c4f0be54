#include "api/api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "runtime/deadline.h"
#include "runtime/runtime.h"
#include "support/https/server.h"
#include "support/tls/pki.h"

namespace zov_desktop::api {
namespace {

using namespace std::chrono_literals;
using test::https::Reply;

// A client for the local server; its CA is trusted before the client's TLS
// context loads the default verify paths.
class ApiClient : public ::testing::Test {
 protected:
  Result<json::Value> post(const Api& api, std::string path, json::Value body = json::Value::object(),
                           std::optional<std::string> token = {}) {
    return rt.block_on(api.post(std::move(path), std::move(body), std::move(token)));
  }
  Api client(ClientOptions options = {}) { return Api(server.origin() + "/api", options); }

  test::tls::Ca ca;
  test::tls::TrustCa trust{ca};
  test::https::Server server{test::https::ServerOptions::issued_by(ca)};
  runtime::Runtime rt;
};

TEST_F(ApiClient, PostsCompactJsonToBasePlusPathWithItsHeaders) {
  const Api api = client();
  server.push_reply(Reply::with(200, R"({"error":false,"data":{"ok":1}})"));
  auto r = post(api, "/zov/sessions/confirm", json::Value{{"session_uid", "u"}, {"a", 1}}, "secret-token");
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(json::write(r.value()), R"({"ok":1})");
  r = post(api, "/zov/desktop/redeem");
  ASSERT_TRUE(r) << r.error().display();

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/zov/sessions/confirm");
  EXPECT_EQ(requests[0].body, R"({"a":1,"session_uid":"u"})");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(requests[0].headers.at("user-agent"), "ZOV/0.1.4");
  EXPECT_EQ(requests[0].headers.at("x-zov-desktop"), "secret-token");
  EXPECT_EQ(requests[0].headers.at("host"), "localhost:" + std::to_string(server.port()));
  EXPECT_EQ(requests[1].target, "/api/zov/desktop/redeem");
  EXPECT_EQ(requests[1].body, "{}");
  EXPECT_EQ(requests[1].headers.count("x-zov-desktop"), 0u);
}

TEST_F(ApiClient, AnswersAreReadAsEnvelopesWhateverTheStatus) {
  struct Case {
    unsigned status;
    std::string body;
    std::string want;  // the data written, or the error's display
  };
  const std::string kBracketsInText = R"({"a":[{"b":")" + std::string(100, '[') + R"(\"{"}]})";
  const Case cases[] = {
      {200, R"({"error":true})", "refused: UNKNOWN"},
      {403, R"({"error":true,"code":"CODE_INVALID","retryable":false})", "refused: CODE_INVALID"},
      {200, R"({"error":false})", "null"},
      {200, R"({"error":false,"data":[1,2]})", "[1,2]"},
      {500, R"({"error":false,"data":7})", "7"},
      {200, R"({"error":"false"})", "network: not an envelope"},
      {200, "[]", "network: not an envelope"},
      {502, "", "network: HTTP 502 without an envelope"},
      {502, "<html><body>Bad gateway</body></html>", "network: HTTP 502 without an envelope"},
      {200, "", "network: HTTP 200 without an envelope"},
      {200, std::string("{\"error\":false,\"data\":7}\0junk", 29), "network: HTTP 200 without an envelope"},
      // Nesting beyond any real answer is not read (copying it would recurse
      // once per level); brackets inside texts do not count.
      {200, R"({"error":false,"data":)" + std::string(200000, '[') + std::string(200000, ']') + "}",
       "network: HTTP 200 without an envelope"},
      {200, R"({"error":false,"data":)" + kBracketsInText + "}", kBracketsInText},
  };
  const Api api = client();
  for (const auto& c : cases) {
    server.push_reply(Reply::with(c.status, c.body));
    auto r = post(api, "/x");
    EXPECT_EQ(r ? json::write(r.value()) : r.error().display(), c.want) << c.status << " " << c.body.substr(0, 80);
  }
}

TEST_F(ApiClient, RedirectIsReturnedNotFollowed) {
  const Api api = client();
  auto redirect = Reply::with(301, "");
  redirect.headers = {{"Location", server.origin() + "/elsewhere"}};
  server.push_reply(redirect);
  auto r = post(api, "/x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "network: HTTP 301 without an envelope");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ApiClient, OnlyHttpsUrls) {
  const Api api("http://localhost:" + std::to_string(server.port()) + "/api", {});
  auto r = post(api, "/x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ApiError::Kind::Network);
  EXPECT_EQ(r.error().display(), "network: only https URLs are allowed");
  EXPECT_EQ(server.connections(), 0u);
}

TEST_F(ApiClient, AnswerOverTheBodyLimitIsANetworkError) {
  ClientOptions small;
  small.body_limit = 64;
  const Api api = client(small);
  server.push_reply(Reply::with(200, R"({"error":false,"data":")" + std::string(200, 'x') + "\"}"));
  auto r = post(api, "/x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ApiError::Kind::Network);
}

TEST_F(ApiClient, ServerThatNeverAnswersHitsTheWholeRequestTimeOut) {
  ClientOptions short_wait;
  short_wait.total_timeout = 300ms;
  const Api api = client(short_wait);
  server.push_reply(Reply::hanging());
  const auto started = std::chrono::steady_clock::now();
  auto r = post(api, "/x", json::Value::object(), "secret-token");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "network: request timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_TRUE(server.wait_client_gone(0));
}

// Abandoning a call, as the session start's deadline does, closes the
// connection at once.
TEST_F(ApiClient, AbandonedPostClosesItsConnection) {
  const Api api = client();
  server.push_reply(Reply::hanging());
  server.push_reply(Reply::hanging());
  auto r = rt.block_on(runtime::until(runtime::deadline_after(200ms), api.post("/x", json::Value::object())));
  EXPECT_FALSE(r.has_value());
  EXPECT_TRUE(server.wait_client_gone(0));

  auto task = rt.spawn([](const Api& api) -> runtime::Async<void> { co_await api.post("/x", json::Value::object()); }(api),
                       "confirm");
  ASSERT_TRUE(server.wait_for_requests(2));
  task.abort();
  EXPECT_TRUE(server.wait_client_gone(1));
  rt.block_on(task.join());
}

TEST(ApiTls, RefusesUntrustedCaWrongHostAndSilentServer) {
  runtime::Runtime rt;
  test::tls::Ca trusted;
  test::tls::TrustCa trust(trusted);
  auto post = [&](const std::string& origin, ClientOptions options = {}) {
    const Api api(origin + "/api", options);
    return rt.block_on(api.post("/x", json::Value::object()));
  };
  {
    test::https::Server untrusted;  // its own CA
    auto r = post(untrusted.origin());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ApiError::Kind::Network);
    EXPECT_NE(r.error().text().find("TLS handshake"), std::string::npos) << r.error().text();
    EXPECT_TRUE(untrusted.requests().empty());
  }
  {
    test::https::Server other_name(test::https::ServerOptions::issued_by(trusted, {"other.example"}));
    auto r = post(other_name.origin());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text().find("TLS handshake"), std::string::npos) << r.error().text();
    EXPECT_TRUE(other_name.requests().empty());
    // The same server passes under its own name's certificate: the refusal was the name.
    test::https::Server right_name(test::https::ServerOptions::issued_by(trusted, {"localhost"}));
    EXPECT_TRUE(post(right_name.origin()));
  }
  {
    test::https::Server by_address(test::https::ServerOptions::issued_by(trusted, {"127.0.0.1"}));
    EXPECT_TRUE(post("https://127.0.0.1:" + std::to_string(by_address.port())));
    EXPECT_FALSE(post(by_address.origin()));  // "localhost" is not on its certificate
  }
  {
    auto options = test::https::ServerOptions::issued_by(trusted);
    options.silent = true;
    test::https::Server silent(options);
    ClientOptions short_wait;
    short_wait.total_timeout = 300ms;
    auto r = post(silent.origin(), short_wait);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "network: request timed out");
  }
}

TEST(ApiBuild, ProductionBaseAndOtherFlavorsStop) {
  const Api api(flavor::Flavor::Prod);
  EXPECT_EQ(api.base().rfind("https://", 0), 0u);
  EXPECT_EQ(api.base().substr(api.base().size() - 4), "/api");
  EXPECT_EQ(api.flavor(), flavor::Flavor::Prod);
  EXPECT_DEATH(Api(flavor::Flavor::Staging), "this build talks only to its own server");
}

}  // namespace
}  // namespace zov_desktop::api
