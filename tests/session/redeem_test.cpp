/*
 * Redeems a nine-digit code through a Manager and checks how each outcome shows. A call returns
 * null once an attempt has begun, even if it then fails, and a JSON error when it is turned away
 * beforehand. How the attempt went is read from the status and its notice, the refusal count and
 * lock from the lockout file, and what was posted from the server's record. Reply, clock,
 * permissions and stored lock belong to the fixture and outlive a single Manager, so they have to
 * be set before the step that reads them.
 */
#include <fstream>
#include <future>

#include "session/manager_fixture.h"
#include "support/log_capture.h"

namespace zov_desktop::session::test {
namespace {

using zov_desktop::test::https::Reply;

// A refusal and a success both come with status 200 here; the body's "error" member tells them
// apart.
Reply reply(std::string body, unsigned status = 200, std::chrono::milliseconds delay = {}) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.delay = delay;
  return r;
}

// Adds one to the failure count each time it is answered; the fifth without a success between
// starts a lock.
constexpr char kRefusal[] = R"({"error":true,"code":"CODE_INVALID","retryable":false})";

// Gives an empty string both for a status other than Idle and for an Idle without a notice. The
// local copy has to outlive `idle`, which points into it.
std::string notice_of(const Manager& m) {
  const Status status = m.status();
  const auto* idle = std::get_if<Status::Idle>(&status.value);
  return idle && idle->notice ? *idle->notice : "";
}

TEST_F(ManagerTest, CodesAreNormalisedBeforePosting) {
  // Hyphens, spaces and the Unicode dashes U+2010, U+2013 and U+2015 are dropped wherever they
  // stand. The literals are split after each dash because a hex escape would otherwise swallow the
  // digits that follow it.
  for (const std::string code : {"123-456-789", "123 456 789", "123\xe2\x80\x93" "456\xe2\x80\x93" "789",
                                 "123456789", "1\xe2\x80\x90" "23\xe2\x80\x95" "456789"}) {
    server.push_reply(reply(kRefusal));
    Manager m = make();
    EXPECT_TRUE(redeem(m, code).is_null()) << code;
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.target, "/api/zov/desktop/redeem");
    EXPECT_EQ(r.headers.count("x-zov-desktop"), 0u);
    EXPECT_EQ(r.body, R"x({"code":"123456789","device_name":"Dana's Mac","model":"macOS 14.5 (Mac)","zov_version":"0.1.4"})x");
  }
}

TEST_F(ManagerTest, MalformedCodesAnswerFormatAndPostNothing) {
  Manager m = make();
  // Eight digits, ten digits, a letter, an underscore, a tab, nine full-width digits, nothing at
  // all, and a no-break space: only ASCII digits count, and not all blanks are separators.
  for (const std::string code : {"12345678", "1234567890", "12345678a", "123_456_789", "123\t456789",
                                 "\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94\xef\xbc\x95\xef\xbc\x96\xef\xbc\x97\xef\xbc\x98\xef\xbc\x99",
                                 "", "123\xc2\xa0" "456789"}) {
    EXPECT_EQ(json::write(redeem(m, code)), R"({"error":"format"})") << code;
  }
  // No connection was even opened, and a format error publishes no status.
  EXPECT_EQ(server.connections(), 0u);
  EXPECT_TRUE(sink->statuses().empty());
}

TEST_F(ManagerTest, BusyAndLockedComeBeforeTheFormatCheck) {
  Manager m = make();
  for (const Status& busy : {Status(Status::Redeeming{}), Status(Status::Connecting{"a"}), Status(Status::Online{"a"}),
                            Status(Status::InSession{"a"})}) {
    m.set(busy);
    // "bad" would fail the format check, so any other answer proves that an earlier check spoke
    // first.
    EXPECT_EQ(json::write(redeem(m, "bad")), R"({"error":"busy"})");
  }
  const auto until = fake.now + 100;
  // Has to be on disk before the next Manager is made, which takes the lock from it.
  std::ofstream(dir / "code-attempts.json") << R"({"failures":0,"locked_until":)" << until << "}";
  Manager locked = make();
  EXPECT_EQ(json::write(redeem(locked, "bad")), R"({"error":"locked","until":)" + std::to_string(until) + "}");
  fake.now = until;  // the lock's last second counts as unlocked
  EXPECT_EQ(json::write(redeem(locked, "bad")), R"({"error":"format"})");
  EXPECT_EQ(server.connections(), 0u);
}

TEST_F(ManagerTest, AStoredLockEndFurtherThan900SecondsCountsAsNowPlus900) {
  // Written while the clock was five hours ahead, then corrected.
  std::ofstream(dir / "code-attempts.json") << R"({"failures":0,"locked_until":)" << fake.now + 5 * 3600 << "}";
  // Five hours is 18000 s, so the stored end is cut to 900 s from the clock at start, and the file
  // is rewritten to match before any redeem.
  const auto until = fake.now + 900;
  Manager m = make();
  EXPECT_EQ(std::get<Status::Idle>(m.status().value).locked_until, until);
  EXPECT_EQ(lockout_file(), R"({"failures":0,"locked_until":)" + std::to_string(until) + "}");
  // With 600 of the 900 s gone the end is still the same instant: the cut is made once and does
  // not slide along with the clock.
  fake.now += 600;
  EXPECT_EQ(json::write(redeem(m, "bad")), R"({"error":"locked","until":)" + std::to_string(until) + "}");
  // A new idle status has to carry the running lock along.
  m.set_idle("ended");
  EXPECT_EQ(std::get<Status::Idle>(m.status().value).locked_until, until);
  fake.now = until;
  EXPECT_EQ(json::write(redeem(m, "bad")), R"({"error":"format"})");
  EXPECT_EQ(server.connections(), 0u);
}

TEST_F(ManagerTest, MissingPermissionsAreRequestedAndNothingIsPosted) {
  // The order is screen recording, accessibility, Full Disk Access, as the JSON answer below
  // shows.
  fake.missing = {true, false, true};
  Manager m = make();
  EXPECT_EQ(json::write(redeem(m, "123-456-789")),
            R"({"error":"permissions","missing":{"accessibility":false,"full_disk_access":true,"screen_recording":true}})");
  EXPECT_EQ(notice_of(m), "permissions");
  ASSERT_EQ(fake.requests.size(), 1u);
  // The request passes on the whole set, Full Disk Access included, although that one alone would
  // not block.
  EXPECT_EQ(fake.requests[0], (permissions::Missing{true, false, true}));
  EXPECT_EQ(server.connections(), 0u);

  fake.missing = {false, false, true};  // Full Disk Access alone never blocks
  server.push_reply(reply(kRefusal));
  EXPECT_TRUE(redeem(m, "123-456-789").is_null());
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ManagerTest, FiveRefusalsLockAndOnlySuccessResets) {
  zov_desktop::test::LogCapture logs("info");
  Manager m = make();
  server.push_reply(reply(R"({"error":true})"));  // code absent: "UNKNOWN"
  EXPECT_TRUE(redeem(m, "123456789").is_null());
  EXPECT_EQ(notice_of(m), "code_invalid");
  EXPECT_TRUE(logs.contains("info zov_desktop::session: redeem refused: UNKNOWN"));
  EXPECT_EQ(lockout_file(), R"({"failures":1,"locked_until":null})");

  // Neither an answer without an envelope nor a success with unusable data is a verdict on the
  // code, so the count stays at 1 through both.
  server.push_reply(reply("<html>bad gateway</html>", 502));
  redeem(m, "123456789");
  EXPECT_EQ(notice_of(m), "network");
  EXPECT_TRUE(logs.contains("warning zov_desktop::session: redeem: HTTP 502 without an envelope"));
  server.push_reply(reply(R"({"error":false,"data":[]})"));
  redeem(m, "123456789");
  EXPECT_EQ(notice_of(m), "server");
  EXPECT_EQ(lockout_file(), R"({"failures":1,"locked_until":null})");

  // Four more refusals take the count from 1 to 5. That starts the lock and puts the count back to
  // 0, so the refusal after the lock counts as 1 again, not 6.
  for (int i = 0; i < 4; ++i) {
    server.push_reply(reply(kRefusal));
    redeem(m, "123456789");
  }
  const auto until = fake.now + 900;
  EXPECT_EQ(lockout_file(), R"({"failures":0,"locked_until":)" + std::to_string(until) + "}");
  EXPECT_EQ(std::get<Status::Idle>(m.status().value).locked_until, until);
  // The code is well formed and no reply is queued: the lock answers before anything is posted.
  EXPECT_EQ(json::write(redeem(m, "123456789")), R"({"error":"locked","until":)" + std::to_string(until) + "}");

  fake.now = until + 1;
  server.push_reply(reply(kRefusal));
  redeem(m, "123456789");
  EXPECT_EQ(lockout_file(), R"({"failures":1,"locked_until":null})");
  server.push_reply(reply(good_answer()));
  EXPECT_TRUE(redeem(m, "123456789").is_null());
  EXPECT_EQ(lockout_file(), R"({"failures":0,"locked_until":null})");
}

TEST_F(ManagerTest, AThrowWhileRedeemingEndsAsANetworkFailure) {
  zov_desktop::test::LogCapture logs("info");
  {
    // Leaves one failure on file, so the last checks can show that a throw neither adds to the
    // count nor clears it.
    Manager first = make();
    server.push_reply(reply(kRefusal));
    redeem(first, "123456789");
  }
  const auto throws = []() -> std::string { throw std::runtime_error("out of resources"); };
  // Each stands in for anything that throws once the status shows
  // redeeming, the device API call's own set-up included.
  System model_throws = fake.system();
  model_throws.model = throws;
  System name_throws = fake.system();
  name_throws.device_name = [&]() -> std::optional<std::string> { return throws(); };
  // The references are needed because a braced list holds const copies, which could not bind to
  // `System&`.
  for (System& system : {std::ref(model_throws), std::ref(name_throws)}) {
    Manager m(api::Api(server.origin() + "/api", {}), dir, sink, system);
    for (int i = 0; i < 2; ++i) {  // the second is not answered busy
      EXPECT_TRUE(redeem(m, "123456789").is_null());
      EXPECT_EQ(notice_of(m), "network");
    }
  }
  // Two systems with two calls each make four records. The single request below is the refusal's,
  // so both throws came before the post.
  EXPECT_EQ(logs.count("warning zov_desktop::session: redeem: out of resources"), 4u);
  EXPECT_EQ(lockout_file(), R"({"failures":1,"locked_until":null})");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ManagerTest, AnswerChecksInTableOrder) {
  const std::string uid = R"("desktop_uid":"0f8fad5b-d9cb-469f-a165-70867728950e")";
  const std::string ticket = std::string(R"("ticket":")") + kTicket + "\"";
  const std::string token = R"("desktop_token":"tok")";
  const std::string url = R"("repeater_url":"wss://relay.example/ws")";
  // Joins the given members into a success envelope; leaving one out makes it absent.
  const auto data = [](std::initializer_list<std::string> members) {
    std::string out = R"({"error":false,"data":{)";
    bool first = true;
    for (const auto& m : members) {
      out += (first ? "" : ",") + m;
      first = false;
    }
    return out + "}}";
  };
  struct Case {
    std::string body;
    std::string bad;  // empty: success
  };
  const std::string upper_uid = R"("desktop_uid":"0F8FAD5B-D9CB-469F-A165-70867728950E")";
  // The uid may be in upper case, and a token may have 512 characters but not 513 or none. Where
  // several members are wrong, the log names the first in table order, so an answer without data
  // reports desktop_uid.
  const std::vector<Case> cases = {
      {data({upper_uid, ticket, token, url}), ""},
      {data({R"("desktop_uid":"0f8fad5b-d9cb-469f-a165-70867728950")", ticket, token, url}), "desktop_uid"},
      {data({uid, R"("ticket":5)", token, url}), "ticket"},
      {data({uid, ticket, R"("desktop_token":"has space")", url}), "desktop_token"},
      {data({uid, ticket, R"("desktop_token":"")", url}), "desktop_token"},
      {data({uid, ticket, R"("desktop_token":")" + std::string(513, 'x') + "\"", url}), "desktop_token"},
      {data({uid, ticket, R"("desktop_token":")" + std::string(512, 'x') + "\"", url}), ""},
      {data({uid, ticket, token, R"("repeater_url":"ws://relay.example/ws")"}), "repeater_url"},
      {data({R"("desktop_uid":"bad")", token, url}), "ticket"},  // presence before content
      {R"({"error":false})", "desktop_uid"},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case, so that a record from an earlier one cannot satisfy the
    // check.
    zov_desktop::test::LogCapture logs("info");
    server.push_reply(reply(c.body));
    Manager m = make();
    EXPECT_TRUE(redeem(m, "123456789").is_null());
    if (c.bad.empty()) {
      EXPECT_EQ(m.status(), Status(Status::Redeeming{})) << c.body;
    } else {
      EXPECT_EQ(notice_of(m), "server") << c.body;
      EXPECT_TRUE(logs.contains("redeem: bad " + c.bad)) << c.body;
    }
  }
}

TEST_F(ManagerTest, SuccessHandsTheAnswerToTheOnlineTask) {
  // Trace level, so that the search for secrets at the end covers the most detailed records too.
  zov_desktop::test::LogCapture logs("trace");
  std::string mixed_case_url = good_answer();
  mixed_case_url.replace(mixed_case_url.find("wss://relay.example"), 19, "WSS://Relay.Example");
  struct Case {
    std::string body;
    std::string staff_name;
    std::string relay_url;
  };
  // A missing or non-string staff name becomes empty and does not fail the redeem; control
  // characters and outer spaces are stripped from a valid one.
  const Case cases[] = {
      {good_answer(""), "", "wss://relay.example/ws"},
      {good_answer(R"("staff_name":7)"), "", "wss://relay.example/ws"},
      {good_answer(R"("staff_name":"\u0007 Noa ")"), "Noa", "wss://relay.example/ws"},
      {mixed_case_url, "Noa", "WSS://Relay.Example/ws"},  // handed on exactly as received
  };
  for (const auto& c : cases) {
    server.push_reply(reply(c.body));
    // The fake outlives the loop's Managers, so without this the count of one would fail from the
    // second case on.
    fake.handovers.clear();
    Manager m = make();
    EXPECT_TRUE(redeem(m, "123456789").is_null());
    EXPECT_EQ(m.status(), Status(Status::Redeeming{}));  // until the online task shows connecting
    EXPECT_EQ(json::write(redeem(m, "123456789")), R"({"error":"busy"})");
    ASSERT_EQ(fake.handovers.size(), 1u) << c.body;
    const Handover& h = fake.handovers[0];
    EXPECT_EQ(h.ticket, kTicket);
    EXPECT_EQ(h.desktop_token, "tok-123");
    EXPECT_EQ(h.relay_url, c.relay_url);
    EXPECT_EQ(h.staff_name, c.staff_name) << c.body;
    EXPECT_EQ(h.model, "macOS 14.5 (Mac)");
  }
  // The ticket and the desktop token are secrets: never in a log record.
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find(kTicket), std::string::npos) << line;
    EXPECT_EQ(line.find("tok-123"), std::string::npos) << line;
  }
}

// The refusal code comes from the server: its record cannot be split or
// coloured by control characters, nor flooded.
TEST_F(ManagerTest, RefusalCodeIsLoggedEscapedAndBounded) {
  zov_desktop::test::LogCapture logs("info");
  // In the raw string these are JSON escapes; they turn into a real newline and escape character
  // when the answer is parsed.
  server.push_reply(reply(R"({"error":true,"code":"BAD\nCODE\u001b[31m)" + std::string(300, 'x') + "\"}"));
  Manager m = make();
  EXPECT_TRUE(redeem(m, "123456789").is_null());
  EXPECT_EQ(notice_of(m), "code_invalid");
  EXPECT_TRUE(logs.contains(R"(redeem refused: BAD\nCODE\x1b[31mxxx)"));
  // Of the 300 x's fewer than 100 in a row reach the log.
  EXPECT_FALSE(logs.contains(std::string(100, 'x')));
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find_first_of("\n\x1b"), std::string::npos) << line;
  }
}

// The name trims to nothing, and the member is then dropped from the body instead of being sent
// empty.
TEST_F(ManagerTest, DeviceNameOfSpacesIsLeftOut) {
  fake.device_name = "   ";
  server.push_reply(reply(kRefusal));
  Manager m = make();
  redeem(m, "123456789");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].body, R"x({"code":"123456789","model":"macOS 14.5 (Mac)","zov_version":"0.1.4"})x");
}

// Two calls that both find the agent idle: the busy test and the claim are
// one step, so the second answers busy while the first has not yet shown
// redeeming (here it is still checking permissions, on another thread).
TEST_F(ManagerTest, TwoRedeemsAtOnceTakeOneCode) {
  server.push_reply(reply(kRefusal, 200, std::chrono::milliseconds(300)));
  // The permission check takes 200 ms, long enough for the second call to arrive before the first
  // shows redeeming.
  fake.check_time = std::chrono::milliseconds(200);
  Manager m = make();
  // The second thread blocks on a runtime of its own while both calls share the one Manager.
  runtime::Runtime other_rt;
  auto first = std::async(std::launch::async, [&] { return redeem(m, "123456789"); });
  auto second = std::async(std::launch::async, [&] { return other_rt.block_on(m.redeem("123456789")); });
  const auto a = json::write(first.get());
  const auto b = json::write(second.get());
  // Either thread may win the claim, so both orders pass; what matters is one null and one busy.
  EXPECT_TRUE((a == "null" && b == R"({"error":"busy"})") || (b == "null" && a == R"({"error":"busy"})")) << a << b;
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace zov_desktop::session::test
