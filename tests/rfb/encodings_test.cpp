#include "rfb/encodings.h"

#include <gtest/gtest.h>

#include <vector>

namespace zov_desktop::rfb {
namespace {

TEST(Encodings, FromListIgnoresOrderRepetitionAndOthers) {
  EXPECT_EQ(Encodings::from_list(std::vector<std::int32_t>{16, 7, -223}), (Encodings{true, true}));
  EXPECT_EQ(Encodings::from_list({}), (Encodings{false, false}));
  EXPECT_EQ(Encodings::from_list(std::vector<std::int32_t>{-223, 0, -223}), (Encodings{false, true}));
  EXPECT_EQ(Encodings::from_list(std::vector<std::int32_t>{0, 1, 5, -32, -239, -224}), (Encodings{}));
}

}  // namespace
}  // namespace zov_desktop::rfb
