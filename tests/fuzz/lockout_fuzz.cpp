// The lockout file as the agent finds it on disk: any bytes load without a
// fault; what loads as a state is a JSON text of the file's shape and comes
// back unchanged through save and load; the zero state stands for anything
// else. A state made from the input survives save and load exactly.

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>

#include "fuzz/support/check.h"
#include "fuzz/support/input.h"
#include "fuzz/support/temp_dir.h"
#include "json/json.h"
#include "lockout/lockout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = zov_desktop::json;
  using zov_desktop::lockout::Lockout;
  static const zov_desktop::fuzz::TempDir dir;
  const auto path = dir.path() / zov_desktop::lockout::kFileName;
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  const Lockout loaded = Lockout::load(path);
  if (loaded != Lockout{}) {
    const auto value = json::parse(text, json::Repeats::Refuse);
    FUZZ_CHECK(value.has_value() && value->is_object());
    FUZZ_CHECK(json::uint_member(*value, "failures") == loaded.failures);
    const auto* until = json::member(*value, "locked_until");
    FUZZ_CHECK(loaded.locked_until ? (until && json::as_uint(*until) == loaded.locked_until)
                                   : (!until || until->is_null()));
  }
  loaded.save(path);
  FUZZ_CHECK(Lockout::load(path) == loaded);

  zov_desktop::fuzz::Input in(data, size);
  Lockout made;
  made.failures = in.u32();
  if (in.u8() & 1) made.locked_until = std::uint64_t{in.u32()} << 32 | in.u32();
  made.save(path);
  FUZZ_CHECK(Lockout::load(path) == made);
  FUZZ_CHECK(json::parse(made.to_json(), json::Repeats::Refuse).has_value());
  return 0;
}
