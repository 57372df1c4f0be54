#include "fileops/outcome.h"

#include <string>

namespace zov_desktop::fileops {

json::Value result(std::string_view id, const Outcome& outcome) {
  json::Value message = json::Value::object();
  message["t"] = "file.op.result";
  message["id"] = std::string(id);
  if (const auto* ok = std::get_if<Ok>(&outcome)) {
    message["ok"] = true;
    message["done"] = ok->done;
  } else {
    const auto& err = std::get<Err>(outcome);
    message["ok"] = false;
    message["error"] = std::string(code_text(err.code));
    message["done"] = err.done;
  }
  return message;
}

}  // namespace zov_desktop::fileops
