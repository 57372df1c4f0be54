#include "app/command_error.h"

#include <gtest/gtest.h>

namespace zov_desktop::app {
namespace {

TEST(CommandError, JsonForms) {
  EXPECT_EQ(json::write(CommandError{CommandError::Busy{}}.to_json()), R"({"error":"busy"})");
  EXPECT_EQ(json::write(CommandError{CommandError::Locked{1700000900}}.to_json()),
            R"({"error":"locked","until":1700000900})");
  EXPECT_EQ(json::write(CommandError{CommandError::Format{}}.to_json()), R"({"error":"format"})");
  EXPECT_EQ(json::write(CommandError{CommandError::Permissions{{true, false, true}}}.to_json()),
            R"({"error":"permissions","missing":{"accessibility":false,"full_disk_access":true,"screen_recording":true}})");
}

}  // namespace
}  // namespace zov_desktop::app
