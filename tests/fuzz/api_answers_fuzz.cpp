// Device API answers as the agent reads them: the envelope, the session
// confirmation, the redeem answer's checks, the names they carry and the
// relay URL; and the texts the redemption is built from (the typed code
// and the device name).

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/clean_name.h"
#include "api/confirm.h"
#include "api/envelope.h"
#include "api/redeem.h"
#include "flavor/flavor.h"
#include "fuzz/support/check.h"
#include "fuzz/support/utf8.h"
#include "json/json.h"
#include "link/url.h"
#include "protocol/ids.h"
#include "protocol/permissions.h"
#include "session/redeem_answer.h"

namespace {

namespace api = zov_desktop::api;
namespace fuzz = zov_desktop::fuzz;
namespace json = zov_desktop::json;
using zov_desktop::flavor::Flavor;

// Whatever bytes come in, the result must be valid UTF-8, within the length limit, without control
// characters and without white space at either end.
void check_clean_name(std::string_view text) {
  const std::string cleaned = api::clean_name(text);
  const auto chars = fuzz::decode_utf8(cleaned);
  FUZZ_CHECK(chars.has_value());
  FUZZ_CHECK(chars->size() <= api::kMaxNameChars);
  for (const char32_t c : *chars) FUZZ_CHECK(!(c <= 0x1F || (c >= 0x7F && c <= 0x9F)));
  if (!chars->empty()) FUZZ_CHECK(!fuzz::white_space(chars->front()) && !fuzz::white_space(chars->back()));
  // Cleaning twice must change nothing. The checks of admin_name and staff_name below rely on this
  // to tell whether a name was cleaned.
  FUZZ_CHECK(api::clean_name(cleaned) == cleaned);
}

// Takes any JSON value as the "data" of an answer. Each parser must either refuse it as BadAnswer
// or return fields that keep their rules.
void check_answer_data(const json::Value& data) {
  if (const auto confirmed = api::parse_confirm(data)) {
    const auto& c = confirmed.value();
    FUZZ_CHECK(c.admin_name == api::clean_name(c.admin_name));
    FUZZ_CHECK(c.permissions.file_max_mb >= 1 && c.permissions.file_max_mb <= 512);
    // The permissions in the result must equal those read directly from the same member.
    FUZZ_CHECK(zov_desktop::protocol::Permissions::from_value(data["permissions"]) == c.permissions);
  } else {
    FUZZ_CHECK(confirmed.error().kind() == api::ApiError::Kind::BadAnswer);
  }
  // The two flavors differ in the relay addresses they accept, so one answer can pass for Local
  // and fail for Prod.
  for (const Flavor flavor : {Flavor(Flavor::Prod), Flavor(Flavor::Local)}) {
    const auto checked = zov_desktop::session::check_redeem_answer(data, flavor);
    if (!checked) {
      FUZZ_CHECK(checked.error().kind() == api::ApiError::Kind::BadAnswer);
      continue;
    }
    const auto& a = checked.value();
    FUZZ_CHECK(zov_desktop::protocol::is_ticket(a.ticket));
    FUZZ_CHECK(!a.desktop_token.empty() && a.desktop_token.size() <= 512);
    // Visible ASCII only, so no space or line break can get into the token.
    for (const char c : a.desktop_token) FUZZ_CHECK(c >= 0x21 && c <= 0x7E);
    FUZZ_CHECK(flavor.repeater_allowed(a.relay_url));
    FUZZ_CHECK(a.staff_name == api::clean_name(a.staff_name));
  }
}

// Every text member anywhere in `value` is a name the server might send.
void each_text(const json::Value& value, int depth = 0) {
  // Bounds the recursion on deeply nested input; the outermost value is at depth 0.
  if (depth > 8) return;
  if (value.is_string()) {
    check_clean_name(value.get_ref<const std::string&>());
  } else if (value.is_structured()) {
    for (const auto& item : value) each_text(item, depth + 1);
  }
}

void check_relay_url(std::string_view url) {
  for (const Flavor flavor : {Flavor(Flavor::Prod), Flavor(Flavor::Local)}) {
    const bool allowed = flavor.repeater_allowed(url);
    // Schemes are case-insensitive.
    std::string scheme(url.substr(0, url.find("://") == std::string_view::npos ? 0 : url.find("://") + 3));
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Holds in one direction only: an allowed URL must have these properties, but having them does
    // not make it allowed. Without "://" the scheme is empty, so such a URL must not be allowed.
    if (allowed) FUZZ_CHECK(url.size() <= 512 && (scheme == "wss://" || (flavor == Flavor::Local && scheme == "ws://")));
    const auto parsed = zov_desktop::link::parse_relay_url(url, flavor);
    const auto* relay = std::get_if<zov_desktop::link::RelayUrl>(&parsed);
    if (!relay) continue;
    // Only Local may end up with a connection without TLS.
    FUZZ_CHECK(relay->tls || flavor == Flavor::Local);
    FUZZ_CHECK(!relay->host.empty());
    FUZZ_CHECK(!relay->port.empty() && relay->port.size() <= 5);
    for (const char c : relay->port) FUZZ_CHECK(c >= '0' && c <= '9');
    // The checks above ensure one to five digits, so std::stoul() cannot throw here. Five digits
    // can still reach 99999, which is why the range is tested separately.
    const unsigned long port = std::stoul(relay->port);
    FUZZ_CHECK(port >= 1 && port <= 65535);
    FUZZ_CHECK(relay->target.starts_with("/"));
    // Bytes from 0x80 up fail this whether char is signed or not: they are negative in one case
    // and above 0x7F in the other.
    for (const char c : relay->target) FUZZ_CHECK(c > 0x20 && c < 0x7F);
    for (const char c : relay->host_header) FUZZ_CHECK(c > 0x20 && c < 0x7F);
    for (const char c : relay->host) FUZZ_CHECK(c > 0x20 && c < 0x7F && c != '@' && c != '/');
  }
}

void check_code_and_device_name(std::string_view text) {
  if (const auto code = api::normalize_code(text)) {
    // A code that is accepted comes out as exactly nine digits, however it was typed.
    FUZZ_CHECK(code->size() == 9);
    for (const char c : *code) FUZZ_CHECK(c >= '0' && c <= '9');
  }
  json::Value body;
  // The device name can be any bytes, even invalid UTF-8, and building the body must cope with
  // them.
  try {
    body = api::redeem_body("123456789", "macOS 14.5 (Mac)", std::string(text));
  } catch (...) {
    // The text is a non-null pointer, so its negation is false and the check fails whenever this
    // is reached.
    FUZZ_CHECK(!"redeem_body threw");
  }
  FUZZ_CHECK(body["code"] == "123456789" && body["zov_version"] == std::string(api::kAgentVersion));
  (void)json::write(body);
  const auto name = api::str_member(body, "device_name");
  if (!name) {
    // The name may be left out only when there was nothing but white space to send.
    FUZZ_CHECK(fuzz::all_white_space(text) || text.empty());
    return;
  }
  // The name is the text with whole white-space characters cut from both
  // ends, and no white-space character left at either end.
  FUZZ_CHECK(!name->empty());
  bool framed = false;
  // Tries each place where the name occurs until one has only white space around it. For "  Mac "
  // the name "Mac" is found at 2, with two spaces before and one after.
  for (auto at = text.find(*name); at != std::string_view::npos && !framed; at = text.find(*name, at + 1)) {
    const auto before = text.substr(0, at);
    const auto after = text.substr(at + name->size());
    framed = (before.empty() || fuzz::all_white_space(before)) && (after.empty() || fuzz::all_white_space(after));
  }
  FUZZ_CHECK(framed);
  // Skipped when the name is not valid UTF-8, as it then has no characters to look at.
  if (const auto chars = fuzz::decode_utf8(*name); chars && !chars->empty()) {
    FUZZ_CHECK(!fuzz::white_space(chars->front()) && !fuzz::white_space(chars->back()));
  }
}

}  // namespace

// The same bytes serve as a name, a typed code, a relay URL and a response body, so one input
// exercises all the readers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_clean_name(text);
  check_code_and_device_name(text);
  check_relay_url(text);

  // What Api::post does with a body: not JSON is a network error, then the
  // envelope, then the callers' checks of "data".
  const auto parsed = json::parse(text);
  if (!parsed) return 0;
  const auto envelope = api::parse_envelope(*parsed);
  if (!envelope) {
    // BadAnswer is kept for the checks of "data"; a broken envelope must be reported as another
    // kind.
    FUZZ_CHECK(envelope.error().kind() != api::ApiError::Kind::BadAnswer);
    if (envelope.error().kind() == api::ApiError::Kind::Network) FUZZ_CHECK(envelope.error().text() == "not an envelope");
    each_text(*parsed);
    return 0;
  }
  check_answer_data(envelope.value());
  // The whole document is also tried as "data", so the fuzzer can reach these checks with an input
  // that has the fields at its top level.
  check_answer_data(*parsed);
  each_text(*parsed);
  return 0;
}
