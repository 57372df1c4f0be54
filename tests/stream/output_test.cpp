#include "stream/output.h"

#include <gtest/gtest.h>

#include <numeric>

namespace zov_desktop::stream {
namespace {

TEST(SendRfb, SplitsIntoPiecesOfAtMost65536BytesInOrder) {
  auto [tx, rx] = runtime::bounded<link::Outgoing>(8);
  std::vector<std::uint8_t> bytes(200'000);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  ASSERT_TRUE(send_rfb(tx, bytes));

  std::vector<std::size_t> sizes;
  std::vector<std::uint8_t> joined;
  while (auto item = rx.try_receive()) {
    const auto& piece = std::get<link::Outgoing::Binary>(item->value).bytes;
    sizes.push_back(piece.size());
    joined.insert(joined.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{65'536, 65'536, 65'536, 3'392}));
  EXPECT_EQ(joined, bytes);
}

TEST(SendRfb, ClosedQueueFailsAndJsonIsOneCompactText) {
  auto [tx, rx] = runtime::bounded<link::Outgoing>(4);
  ASSERT_TRUE(send_json(tx, json::Value{{"t", "x"}, {"a", 1}}));
  EXPECT_EQ(std::get<link::Outgoing::Text>(rx.try_receive()->value).text, R"({"a":1,"t":"x"})");
  rx.close();
  EXPECT_FALSE(send_rfb(tx, std::vector<std::uint8_t>(10)));
  EXPECT_FALSE(send_json(tx, json::Value::object()));
}

TEST(ToGray, WeightsRedGreenBlueAndKeepsAlpha) {
  frame::Frame f = frame::Frame::blank(3, 1);
  f.pixels = {0, 0, 255, 7,    // pure red
              0, 255, 0, 255,  // pure green
              255, 255, 255, 255};
  to_gray(f);
  EXPECT_EQ(f.pixels, (std::vector<std::uint8_t>{76, 76, 76, 7, 149, 149, 149, 255, 255, 255, 255, 255}));
}

TEST(DesktopSizeUpdate, IsOneRectangleWithEncodingMinus223) {
  EXPECT_EQ(desktop_size_update(0x0500, 0x02d0),
            (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 0, 0x05, 0x00, 0x02, 0xd0, 0xff, 0xff, 0xff, 0x21}));
}

}  // namespace
}  // namespace zov_desktop::stream
