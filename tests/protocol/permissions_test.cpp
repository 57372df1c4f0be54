/*
 * Pins which permission objects are accepted and what they become. The two switches and the size
 * limit are required and strictly typed, while file_manage is optional and falls back to false.
 */
#include "protocol/permissions.h"

#include <gtest/gtest.h>

namespace zov_desktop::protocol {
namespace {

TEST(Permissions, FromValueTable) {
  struct Case {
    const char* json;
    std::optional<Permissions> want;
  };
  // The expected values list the size limit first, then clipboard, file_transfer and file_manage.
  // Limits of 1 and 512 pass, 0 and 513 do not. A file_manage of "yes" is read as false and does
  // not spoil the object, whereas a clipboard of "true" does.
  const Case cases[] = {
      {R"({"clipboard":true,"file_transfer":false,"file_max_mb":512})", Permissions{512, true, false, false}},
      {R"({"clipboard":false,"file_transfer":true,"file_max_mb":1,"file_manage":true})",
       Permissions{1, false, true, true}},
      {R"({"clipboard":true,"file_transfer":true,"file_max_mb":5,"file_manage":"yes"})",
       Permissions{5, true, true, false}},
      {R"({"clipboard":true,"file_transfer":true,"file_max_mb":0})", std::nullopt},
      {R"({"clipboard":true,"file_transfer":true,"file_max_mb":513})", std::nullopt},
      {R"({"clipboard":true,"file_transfer":true,"file_max_mb":5.0})", std::nullopt},
      {R"({"clipboard":"true","file_transfer":true,"file_max_mb":5})", std::nullopt},
      {R"({"clipboard":true,"file_max_mb":5})", std::nullopt},
      {R"({"clipboard":true,"file_transfer":true})", std::nullopt},
      {R"([true])", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Permissions::from_value(*json::parse(c.json)), c.want) << c.json;
  }
}

}  // namespace
}  // namespace zov_desktop::protocol
