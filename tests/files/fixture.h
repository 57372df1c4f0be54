/*
 * Sets up a file service for one test and gives the helpers to talk to it. send() returns the
 * immediate replies, drain_download() pulls the frames of a running download, and next_result()
 * waits for what arrives on the result queue. make() can be called again within a test to start
 * over with other permissions.
 */
#pragma once
// A file service over a private temporary tree: "root" is its root,
// "home/Downloads/Kestova Support" its upload folder, "outside" what must
// never change.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "files/codec.h"
#include "fileops/tree_fixture.h"
#include "files/files.h"

namespace zov_desktop::files::test {

namespace fs = std::filesystem;

// The same small file helpers as the file-operation tests.
using fileops::test::present;
using fileops::test::read_file;
using fileops::test::write_file;

inline std::string sha256_hex(const std::string& data) {
  Sha256 hash;
  hash.update(data.data(), data.size());
  return hex_digest(hash.finish());
}

// Each byte depends only on its position, so a shorter pattern is a prefix of a longer one. The i
// / 7 term stops it repeating every 256 bytes and makes chunks differ: byte 0 is 0, while byte
// 48,000, the first of the second chunk, is 73.
inline std::string pattern(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return data;
}

inline std::string b64(const std::string& data) {
  return base64_encode(reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

inline protocol::Permissions all_allowed(std::uint32_t max_mb = 512) {
  protocol::Permissions permissions;
  permissions.file_max_mb = max_mb;
  permissions.file_transfer = true;
  permissions.file_manage = true;
  return permissions;
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = "/tmp/files-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    base = dir;
    root_dir = base / "root";
    // Only named here; the folder is not created.
    uploads = base / "home" / "Downloads" / "Kestova Support";
    outside = base / "outside";
    fs::create_directories(root_dir);
    fs::create_directories(outside);
    write_file(outside / "keep.txt", "keep");
    make();
  }

  void TearDown() override {
    // Destroys the service before the tree is checked and deleted. Left to the destructor, the
    // queue members, declared later, would go first.
    service.reset();
    EXPECT_EQ(read_file(outside / "keep.txt"), "keep");
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }

  // Replaces the service and its queue together, so results of an earlier service cannot be read
  // as those of the new one.
  void make(const protocol::Permissions& permissions = all_allowed(), bool acks = true) {
    auto [sender, receiver] = runtime::unbounded<OpResult>();
    results = std::move(receiver);
    // Copied before the sender is moved into the service below.
    results_tx = sender;
    service.emplace(fileops::Root::folder(root_dir.string()), uploads.string(), permissions, acks, std::move(sender));
  }

  Messages send(json::Value message) { return service->handle(message); }

  // Every frame until the download has none left.
  Messages drain_download() {
    Messages all;
    // A frame can hold several messages, such as an error and its cancel; they are flattened into
    // one list in order.
    while (auto frame = service->next_download_frame()) {
      for (auto& message : *frame) all.push_back(std::move(message));
    }
    return all;
  }

  // The next file-operation result, waiting generously.
  std::optional<OpResult> next_result() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Polls every 5 ms and returns nullopt after 120 seconds, so a lost result fails a test
    // instead of hanging it.
    while (std::chrono::steady_clock::now() < give_up) {
      if (auto item = results.try_receive()) return item;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

  static json::Value error(const char* code, const char* message, const char* ref) {
    return {{"t", "error"}, {"code", code}, {"message", message}, {"ref", ref}};
  }

  fs::path base;
  fs::path root_dir;
  fs::path uploads;
  fs::path outside;
  std::optional<Files> service;
  ResultReceiver results;
  ResultSender results_tx;  // another service's sender of the same queue
};

}  // namespace zov_desktop::files::test
