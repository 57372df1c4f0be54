// The JSON reader against the JSON library's own reader: the same verdict
// except for NUL bytes and nesting beyond the limit, the same value, and a
// value that survives being written and read again.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/check.h"
#include "json/json.h"

namespace {

using zov_desktop::json::Value;

// Measures what the library reads: the deepest nesting and whether an
// object names a member twice.
struct Watch : nlohmann::json_sax<Value> {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool repeated = false;
  std::vector<std::set<std::string>> names;

  bool open() {
    deepest = std::max(deepest, ++depth);
    return true;
  }
  bool close() {
    --depth;
    return true;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    names.emplace_back();
    return open();
  }
  bool key(string_t& name) override {
    if (!names.back().insert(name).second) repeated = true;
    return true;
  }
  bool end_object() override {
    names.pop_back();
    return close();
  }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = zov_desktop::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto ours = json::parse(text);
  const auto strict = json::parse(text, json::Repeats::Refuse);

  Watch watch;
  const bool library = Value::sax_parse(text.begin(), text.end(), &watch, nlohmann::json::input_format_t::json,
                                        /*strict=*/true);
  const bool valid = library && text.find('\0') == std::string_view::npos && watch.deepest <= json::kMaxDepth;
  FUZZ_CHECK(ours.has_value() == valid);
  FUZZ_CHECK(strict.has_value() == (valid && !watch.repeated));
  if (!ours) return 0;

  FUZZ_CHECK(*ours == Value::parse(text.begin(), text.end()));
  if (strict) FUZZ_CHECK(*strict == *ours);
  const std::string written = json::write(*ours);
  FUZZ_CHECK(written.find('\0') == std::string::npos);
  const auto again = json::parse(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *ours);
  FUZZ_CHECK(json::write(*again) == written);
  return 0;
}
