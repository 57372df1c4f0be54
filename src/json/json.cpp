#include "json/json.h"

#include <set>
#include <vector>

namespace zov_desktop::json {

std::string write(const Value& value) {
  return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

namespace {

bool nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::optional<Value> parse(std::string_view text, Repeats repeats) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (!nesting_within(text, kMaxDepth)) return std::nullopt;
  bool repeated = false;
  std::vector<std::set<std::string>> names;  // of each object being read
  Value::parser_callback_t watch = nullptr;
  if (repeats == Repeats::Refuse) {
    watch = [&](int, Value::parse_event_t event, Value& parsed) {
      if (event == Value::parse_event_t::object_start) {
        names.emplace_back();
      } else if (event == Value::parse_event_t::object_end) {
        names.pop_back();
      } else if (event == Value::parse_event_t::key && !names.back().insert(parsed.get<std::string>()).second) {
        repeated = true;
      }
      return true;
    };
  }
  Value value = Value::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> as_uint(const Value& value) {
  // The parser stores every non-negative integer literal as unsigned and
  // anything with a fraction or exponent as floating point; values built in
  // code from signed integers are accepted when they are not negative.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

const Value* member(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::uint64_t> uint_member(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  return v ? as_uint(*v) : std::nullopt;
}

std::optional<std::string_view> text_member(const Value& object, std::string_view key,
                                            std::size_t max_bytes) {
  const Value* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  const auto& s = v->get_ref<const std::string&>();
  if (s.size() > max_bytes) return std::nullopt;
  return std::string_view(s);
}

std::optional<bool> bool_member(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

}  // namespace zov_desktop::json
