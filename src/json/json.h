#pragma once
// JSON conventions shared by every module: the value model, compact writing
// with sorted keys, and strict readers for values that come from outside.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zov_desktop::json {

// nlohmann::json keeps object members in a std::map, so members are always
// written in ascending byte order of their names, nested objects included.
using Value = nlohmann::json;

// Compact JSON (no white space), non-ASCII written as UTF-8. Invalid UTF-8 in
// a text is written as U+FFFD instead of throwing: texts may come from outside.
std::string write(const Value& value);

// The deepest nesting of arrays and objects that parse() accepts. Texts from
// outside nest a few levels; copying or writing a value recurses once per
// level, so a text of nothing but brackets must not become a value.
inline constexpr std::size_t kMaxDepth = 64;

// How parse() treats an object that names one member twice: the JSON
// library keeps the last one; files of our own refuse the whole text.
enum class Repeats { KeepLast, Refuse };

// Parses one JSON text; none when it is not valid JSON, holds a NUL byte
// anywhere (the library's reader would stop there and take what came
// before as the whole text) or nests deeper than kMaxDepth. Never throws.
std::optional<Value> parse(std::string_view text, Repeats repeats = Repeats::KeepLast);

// A JSON number holding a non-negative integer written without fraction or
// exponent: 10 passes; 10.0, 1e3, -1 and "10" do not.
std::optional<std::uint64_t> as_uint(const Value& value);

// The member `key` of `object` read with as_uint; none when `object` is not an
// object, the member is absent, or it fails as_uint.
std::optional<std::uint64_t> uint_member(const Value& object, std::string_view key);

// The member `key` of `object` when it is a JSON text of at most `max_bytes`
// bytes. The view points into `object`.
std::optional<std::string_view> text_member(const Value& object, std::string_view key,
                                            std::size_t max_bytes = SIZE_MAX);

// The member `key` of `object` when it is true or false.
std::optional<bool> bool_member(const Value& object, std::string_view key);

// The member `key` of `object`, or null when `object` is not an object or has
// no such member.
const Value* member(const Value& object, std::string_view key);

}  // namespace zov_desktop::json
