#include "fileops/run.h"

#include <optional>
#include <string>
#include <string_view>

#include "fileops/operations.h"
#include "fileops/outcome.h"

namespace zov_desktop::fileops {

namespace {

Outcome refused() { return Err{Code::FilePathRefused, 0}; }

Outcome dispatch(const Root& root, std::string_view kind, const json::Value& request,
                 const std::atomic<bool>& cancel) {
  const auto text = [&](std::string_view key) { return json::text_member(request, key); };
  if (kind == "file.mkdir") {
    const auto path = text("path");
    const auto name = text("name");
    if (!path || !name) return refused();
    return make_folder(root, *path, *name);
  }
  if (kind == "file.rename") {
    const auto path = text("path");
    const auto name = text("name");
    if (!path || !name) return refused();
    return rename_entry(root, *path, *name);
  }
  if (kind == "file.delete") {
    const auto path = text("path");
    if (!path) return refused();
    return delete_entry(root, *path, cancel);
  }
  if (kind == "file.move" || kind == "file.copy") {
    const auto from = text("from");
    const auto to = text("to");
    if (!from || !to) return refused();
    const bool overwrite = json::bool_member(request, "overwrite").value_or(false);
    if (kind == "file.move") return move_entry(root, *from, *to, overwrite);
    return copy_entry(root, *from, *to, overwrite, cancel);
  }
  return Err{Code::Unsupported, 0};
}

}  // namespace

json::Value run(const Root& root, const json::Value& request, const std::atomic<bool>& cancel) {
  const auto kind = json::text_member(request, "t");
  const std::string id(json::text_member(request, "id").value_or(""));
  if (cancel.load()) return result(id, Err{Code::Cancelled, 0});
  Outcome outcome = Err{Code::IoError, 0};
  try {
    outcome = kind ? dispatch(root, *kind, request, cancel) : Outcome{Err{Code::Unsupported, 0}};
  } catch (const std::exception&) {
    // Only allocation can throw below; the viewer still gets its one answer.
    outcome = Err{Code::IoError, 0};
  }
  return result(id, outcome);
}

}  // namespace zov_desktop::fileops
