#include "files/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "fileops/outcome.h"
#include "files/names.h"
#include "files/op_thread.h"
#include "log/log.h"
#include "protocol/messages.h"

namespace zov_desktop::files {

namespace {

std::optional<std::string> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return std::string(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  if (found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
  return std::string(found->pw_dir);
}

bool is_operation(std::string_view t) {
  return t == "file.mkdir" || t == "file.rename" || t == "file.delete" || t == "file.move" || t == "file.copy";
}

}  // namespace

std::optional<Files> Files::for_system(const protocol::Permissions& permissions, bool acks, ResultSender results) {
  auto home = home_folder();
  if (!home) return std::nullopt;
  std::string uploads = fileops::join_path(fileops::join_path(*home, "Downloads"), kUploadFolderName);
  return Files(fileops::Root::file_system(), std::move(uploads), permissions, acks, std::move(results));
}

Files::Files(fileops::Root root, std::string upload_folder, const protocol::Permissions& permissions, bool acks,
             ResultSender results)
    : root_(std::move(root)),
      upload_folder_(std::move(upload_folder)),
      permissions_(permissions),
      acks_(acks),
      results_(std::move(results)) {}

Messages Files::handle(const json::Value& message) {
  if (!message.is_object()) return {};
  const std::string_view t = json::text_member(message, "t").value_or("");
  const auto id_text = json::text_member(message, "id", kMaxIdBytes);
  if (!id_text || !valid_request_id(*id_text)) return {};
  const std::string id(*id_text);
  if (t == "file.get") return get(id, message);
  if (t == "file.put") return put(id, message);
  if (t == "file.chunk") return chunk(id, message);
  if (t == "file.end") return finish_upload(id, message);
  if (t == "file.list") return list(id, message);
  if (t == "file.done") {
    done(id);
    return {};
  }
  if (t == "file.cancel") {
    cancel(id);
    return {};
  }
  if (is_operation(t)) return operation(id, message);
  return {};
}

bool Files::busy() const { return operation_.has_value() || !std::holds_alternative<std::monostate>(transfer_); }

std::optional<json::Value> Files::refuse_transfer(const std::string& id) const {
  if (!permissions_.file_transfer) {
    return protocol::error("FORBIDDEN", "file transfer is not allowed in this session", id);
  }
  if (busy()) return protocol::error("TRANSFER_BUSY", "a transfer is running", id);
  return std::nullopt;
}

Messages Files::operation(const std::string& id, const json::Value& message) {
  const auto refused = [&](fileops::Code code) { return Messages{fileops::result(id, fileops::Err{code, 0})}; };
  if (!permissions_.file_transfer || !permissions_.file_manage) return refused(fileops::Code::Forbidden);
  if (busy()) return refused(fileops::Code::TransferBusy);
  static std::atomic<std::uint64_t> started{0};
  auto flag = std::make_shared<std::atomic<bool>>(false);
  operation_ = Operation{id, ++started, flag};
  if (!start_operation(root_, message, operation_->number, flag, results_)) {
    operation_.reset();
    log::get("zov_desktop::files").warn("file operation thread could not start");
    return refused(fileops::Code::IoError);
  }
  return {};
}

bool Files::op_finished(const OpResult& result) {
  if (!operation_ || result.operation != operation_->number) return false;
  operation_.reset();
  return true;
}

void Files::cancel(const std::string& id) {
  if (operation_ && operation_->id == id) {
    operation_->cancel->store(true);
    return;
  }
  const auto* download = std::get_if<Download>(&transfer_);
  const auto* upload = std::get_if<Upload>(&transfer_);
  if ((download && download->id == id) || (upload && upload->id == id)) end();
}

void Files::end() {
  if (operation_) {
    operation_->cancel->store(true);
    operation_.reset();
  }
  if (auto* upload = std::get_if<Upload>(&transfer_)) discard_part(*upload);
  transfer_ = std::monostate{};
}

}  // namespace zov_desktop::files
