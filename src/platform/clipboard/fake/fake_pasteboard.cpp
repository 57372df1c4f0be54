#include "platform/clipboard/fake/fake_pasteboard.h"

#include <stdexcept>
#include <thread>
#include <utility>

namespace zov_desktop::platform::clipboard::fake {

std::optional<std::string> FakePasteboard::read_string() {
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(mutex_);
    ++reads_running_;
    if (reads_running_ > most_reads_at_once_) most_reads_at_once_ = reads_running_;
    delay = read_delay_;
  }
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  std::lock_guard lock(mutex_);
  --reads_running_;
  ++reads_;
  if (reads_throw_) throw std::runtime_error("pasteboard read failed");
  if (missing_ || item_ != Item::Text) return std::nullopt;
  return text_;
}

bool FakePasteboard::write_string(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (missing_) return false;
  item_ = Item::Text;
  text_.assign(text);
  ++writes_;
  return true;
}

void FakePasteboard::copy_text(std::string text) {
  std::lock_guard lock(mutex_);
  item_ = Item::Text;
  text_ = std::move(text);
}

void FakePasteboard::copy_picture() {
  std::lock_guard lock(mutex_);
  item_ = Item::Picture;
  text_.clear();
}

void FakePasteboard::clear() {
  std::lock_guard lock(mutex_);
  item_ = Item::Nothing;
  text_.clear();
}

void FakePasteboard::set_missing(bool missing) {
  std::lock_guard lock(mutex_);
  missing_ = missing;
}

void FakePasteboard::set_reads_throw(bool fail) {
  std::lock_guard lock(mutex_);
  reads_throw_ = fail;
}

void FakePasteboard::set_read_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  read_delay_ = delay;
}

std::optional<std::string> FakePasteboard::text() const {
  std::lock_guard lock(mutex_);
  if (item_ != Item::Text) return std::nullopt;
  return text_;
}

int FakePasteboard::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

int FakePasteboard::most_reads_at_once() const {
  std::lock_guard lock(mutex_);
  return most_reads_at_once_;
}

int FakePasteboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace zov_desktop::platform::clipboard::fake
