#pragma once
// The file service of one support session: the viewer's "file.*" requests
// (downloads, uploads, folder listings, file operations) acting on this
// computer, confined under one root and gated by the session's permissions.
//
// Thread: every call comes from the online task, one at a time; the service
// holds no lock. A file operation runs on its own detached "zov-file-op"
// thread and reports through the result queue given at construction.
//
// How the online task drives it:
// - every relay message whose "t" begins with "file." goes to handle();
//   the returned messages are sent in their order;
// - while download_pending(), next_download_frame() is called whenever the
//   link's outgoing queue has room, and its messages are sent in order;
// - every message from the result queue goes to op_finished() and is sent
//   to the viewer only when that returns true;
// - end() when the session ends or the link is lost, then the service is
//   dropped. Dropping it without end() only closes its files.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileops/root.h"
#include "files/transfer.h"
#include "json/json.h"
#include "protocol/permissions.h"
#include "runtime/queue.h"

namespace zov_desktop::files {

using Messages = std::vector<json::Value>;

// The "file.op.result" of one file operation, with the number that the
// service gave that operation when it started it (unique in the process), so
// that a result is only ever taken for the very operation that produced it:
// a result queue serves every session of a link, and viewers reuse ids.
struct OpResult {
  std::uint64_t operation = 0;
  json::Value message;
};

using ResultSender = runtime::Sender<OpResult>;
using ResultReceiver = runtime::Receiver<OpResult>;

inline constexpr std::uint64_t kMaxFileBytes = 512ull * 1024 * 1024;
inline constexpr std::size_t kDownloadChunkBytes = 48'000;
inline constexpr std::size_t kMaxUploadChunkBytes = 49'152;
inline constexpr std::uint64_t kAckStepBytes = 256 * 1024;
inline constexpr std::string_view kUploadFolderName = "Kestova Support";

class Files {
 public:
  // The service on this computer: root "/", uploads into the folder
  // "Kestova Support" of the user's Downloads folder (created by the first
  // upload that needs it). None when the user has no home folder.
  static std::optional<Files> for_system(const protocol::Permissions& permissions, bool acks, ResultSender results);

  // `acks`: the relay announced "file_ack", so uploads are acknowledged.
  Files(fileops::Root root, std::string upload_folder, const protocol::Permissions& permissions, bool acks,
        ResultSender results);

  Files(Files&&) = default;
  Files& operator=(Files&&) = default;

  // Acts on one request; the replies to send, in order (often none).
  Messages handle(const json::Value& message);

  // Whether the download in progress still has frames to send.
  bool download_pending() const;

  // The next one or two messages of the download in progress; none when no
  // download needs a frame. Reads at most 48,000 bytes from the file. A file
  // that changed while it was sent (its size, modification or change time)
  // ends like a failed read instead of with "file.end".
  std::optional<Messages> next_download_frame();

  // True when `result` (from the result queue) belongs to the operation in
  // progress, which then ends; false for the late result of an operation the
  // service no longer runs, or another service's (drop it).
  bool op_finished(const OpResult& result);

  // Stops whatever runs, sending nothing: a running operation is told to
  // cancel and forgotten, a download closed, an upload's part file deleted.
  void end();

  // The handlers behind handle(), with the request's valid id.
  Messages list(const std::string& id, const json::Value& message);
  Messages operation(const std::string& id, const json::Value& message);
  Messages cancel_upload(const std::string& id, std::string_view reason,
                         std::optional<std::string_view> error_code = std::nullopt);

 private:
  struct Operation {
    std::string id;
    std::uint64_t number = 0;
    std::shared_ptr<std::atomic<bool>> cancel;
  };

  bool busy() const;
  std::optional<json::Value> refuse_transfer(const std::string& id) const;
  Messages get(const std::string& id, const json::Value& message);
  Messages put(const std::string& id, const json::Value& message);
  Messages chunk(const std::string& id, const json::Value& message);
  Messages finish_upload(const std::string& id, const json::Value& message);
  // Ends the running download as a failed read: "error" "FILE_READ_FAILED"
  // and "file.cancel" "IO_ERROR"; `why` goes to the log.
  Messages read_failed(std::string_view why);
  void done(const std::string& id);
  void cancel(const std::string& id);

  fileops::Root root_;
  std::string upload_folder_;
  protocol::Permissions permissions_;
  bool acks_ = false;
  ResultSender results_;
  std::optional<Operation> operation_;
  Transfer transfer_;
};

}  // namespace zov_desktop::files
