#include "fileops/error.h"

#include <cerrno>

namespace zov_desktop::fileops {

std::string_view code_text(Code code) {
  switch (code) {
    case Code::Cancelled: return "CANCELLED";
    case Code::FilePathRefused: return "FILE_PATH_REFUSED";
    case Code::FileNotFound: return "FILE_NOT_FOUND";
    case Code::FileReadFailed: return "FILE_READ_FAILED";
    case Code::Exists: return "EXISTS";
    case Code::TooMany: return "TOO_MANY";
    case Code::FileNoSpace: return "FILE_NO_SPACE";
    case Code::IoError: return "IO_ERROR";
    case Code::Unsupported: return "UNSUPPORTED";
    case Code::TransferBusy: return "TRANSFER_BUSY";
    case Code::Forbidden: return "FORBIDDEN";
  }
  return "IO_ERROR";
}

namespace {

std::string_view meaning(Code code) {
  switch (code) {
    case Code::Cancelled: return "the operation was cancelled";
    case Code::FilePathRefused: return "path refused";
    case Code::FileNotFound: return "not found";
    case Code::FileReadFailed: return "the root cannot be resolved";
    case Code::Exists: return "the target exists";
    case Code::TooMany: return "more than 10000 entries";
    case Code::FileNoSpace: return "no space left on the volume";
    case Code::IoError: return "file system error";
    case Code::Unsupported: return "unsupported operation";
    case Code::TransferBusy: return "a transfer is running";
    case Code::Forbidden: return "file management is not allowed in this session";
  }
  return "file system error";
}

}  // namespace

std::string Error::display() const {
  std::string text(code_text(code));
  text += ": ";
  text += meaning(code);
  return text;
}

Error os_error(int error_number) {
  return Error{error_number == ENOSPC ? Code::FileNoSpace : Code::IoError};
}

}  // namespace zov_desktop::fileops
