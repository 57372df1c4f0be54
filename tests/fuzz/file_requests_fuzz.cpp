// "file.*" requests, one per line, into one file service over a temporary
// tree whose links point in, out, to themselves and nowhere. Downloads are
// pumped and file operations awaited as the online task does. Whatever the
// requests, nothing outside the root changes and nothing from outside it is
// read; every reply has the protocol's shape.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "files/codec.h"
#include "files/files.h"
#include "files/names.h"
#include "fuzz/support/check.h"
#include "fuzz/support/input.h"
#include "fuzz/support/replies.h"
#include "fuzz/support/temp_dir.h"
#include "fuzz/support/tree.h"
#include "json/json.h"

namespace {

namespace files = zov_desktop::files;
namespace fuzz = zov_desktop::fuzz;
namespace json = zov_desktop::json;

constexpr std::string_view kOperations[] = {"file.mkdir", "file.rename", "file.delete", "file.move", "file.copy"};

// One Setup serves the whole process. Its snapshot is taken right after the tree is first built,
// before a request has run, so it is the baseline that each input's final state is compared with.
struct Setup {
  fuzz::TempDir dir;
  std::vector<std::string> outside;
  Setup() {
    fuzz::build_tree(dir.path());
    outside = fuzz::snapshot_outside(dir.path());
  }
};

// Checks the shape common to all replies first, then looks inside a chunk: the data must decode,
// hold at least one byte and at most kDownloadChunkBytes, and not contain the secret text, which
// would mean a link had been followed out of the root.
void check_reply(const json::Value& reply) {
  fuzz::check_sent(reply);
  if (reply["t"] == "file.chunk") {
    const auto data = json::text_member(reply, "data");
    FUZZ_CHECK(data.has_value());
    const auto bytes = files::base64_decode(*data);
    FUZZ_CHECK(bytes && !bytes->empty() && bytes->size() <= files::kDownloadChunkBytes);
    FUZZ_CHECK(bytes->find(fuzz::kSecret) == std::string::npos);
  }
}

// Tells whether a message can lead to a later result. A missing or invalid id, or a kind outside
// kOperations, gives false, and the caller then goes on without waiting.
bool starts_operation(const json::Value& message) {
  const auto t = json::text_member(message, "t");
  const auto id = json::text_member(message, "id");
  if (!t || !id || !files::valid_request_id(*id)) return false;
  for (const auto kind : kOperations) {
    if (*t == kind) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Setup setup;
  const auto& base = setup.dir.path();
  // Runs again for each input, since earlier requests may have renamed, moved or deleted entries
  // and an input has to behave the same whatever ran before it.
  fuzz::build_tree(base);

  auto channel = zov_desktop::runtime::unbounded<files::OpResult>();
  auto& results = channel.second;
  zov_desktop::protocol::Permissions permissions;
  permissions.file_max_mb = 1;
  permissions.file_transfer = true;
  permissions.file_manage = true;
  files::Files service(zov_desktop::fileops::Root::folder((base / "root").string()),
                       (base / "root" / "Downloads" / std::string(files::kUploadFolderName)).string(), permissions,
                       /*acks=*/true, std::move(channel.first));

  fuzz::each_line(fuzz::as_text({data, size}), [&](std::string_view line) {
    const auto message = json::parse(line);
    if (!message) return;
    const auto replies = service.handle(*message);
    for (const auto& reply : replies) check_reply(reply);
    // At most four frames are pumped per request, so a longer download is still pending when the
    // next line arrives and the two overlap.
    for (int frame = 0; frame < 4 && service.download_pending(); ++frame) {
      const auto messages = service.next_download_frame();
      FUZZ_CHECK(messages.has_value() && !messages->empty());
      for (const auto& reply : *messages) check_reply(reply);
    }
    // A direct reply means that the request is already answered. An empty list for a valid
    // operation means that its outcome is still to come.
    if (!replies.empty() || !starts_operation(*message)) return;
    // The operation's thread reports on the result queue.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waiting here keeps operations one at a time and stops a late change from slipping past the
    // final snapshot. The deadline turns a lost result into a failed check instead of a hang.
    for (;;) {
      if (auto result = results.try_receive()) {
        check_reply(result->message);
        FUZZ_CHECK(result->message["t"] == "file.op.result");
        FUZZ_CHECK(service.op_finished(*result));
        break;
      }
      FUZZ_CHECK(std::chrono::steady_clock::now() < give_up);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  service.end();
  FUZZ_CHECK(fuzz::snapshot_outside(base) == setup.outside);
  return 0;
}
