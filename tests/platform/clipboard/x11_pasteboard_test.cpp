#include "platform/clipboard/x11/x11_pasteboard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/x_server.h"
#include "timing/timing.h"

// Last: Xlib defines macros such as None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zov_desktop::platform::clipboard::x11 {
namespace {

using namespace std::chrono_literals;

const std::string kHebrew = "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d";  // "shalom olam"

std::string big_text() {
  std::string text;
  while (text.size() < 200 * 1024) text += "line " + std::to_string(text.size()) + " " + kHebrew + "\n";
  return text.substr(0, 200 * 1024);
}

// A folder of its own for the texts handed to xclip.
class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "zov-clipboard-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string write(const std::string& name, const std::string& content) const {
    const auto file = path_ / name;
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

// Polls until `read` gives `want`; xclip serves from a process of its own,
// which may need a moment to take the selection.
template <typename Read>
std::optional<std::string> read_until(Read read, const std::optional<std::string>& want) {
  std::optional<std::string> got;
  const auto end = std::chrono::steady_clock::now() + 20s;
  do {
    got = read();
    if (got == want) break;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < end);
  return got;
}

class X11PasteboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = X11Pasteboard::open(server_.display());
    ASSERT_TRUE(board_);
  }

  // Starts xclip as the owner of `content` (it forks and serves until
  // another client takes the selection).
  void xclip_copy(const std::string& content, const std::string& extra = "") {
    const std::string file = dir_.write("in-" + std::to_string(files_++), content);
    ASSERT_EQ(test::run_with_display(server_.display(),
                                     "xclip -selection clipboard " + extra + " -i '" + file + "' >/dev/null 2>&1"),
              0);
  }

  std::optional<std::string> xclip_paste(const std::string& extra = "") {
    std::string out;
    // Bounded: xclip waits on the owner for as long as it takes.
    if (test::run_with_display(server_.display(), "timeout 30 xclip -o -selection clipboard " + extra + " 2>/dev/null",
                               &out) != 0)
      return std::nullopt;
    return out;
  }

  test::XServer server_;
  TempDir dir_;
  int files_ = 0;
  std::shared_ptr<X11Pasteboard> board_;
};

TEST_F(X11PasteboardTest, NoOwnerIsNone) { EXPECT_EQ(board_->read_string(), std::nullopt); }

TEST_F(X11PasteboardTest, OtherClientsReadWhatWeWrite) {
  for (const std::string& text : {std::string("plain ASCII text"), kHebrew, big_text()}) {
    SCOPED_TRACE(text.size());
    ASSERT_TRUE(board_->write_string(text));
    EXPECT_EQ(xclip_paste(), text);
    // While we own the selection our own text is the answer.
    EXPECT_EQ(board_->read_string(), text);
  }
  // TARGETS lists the text forms; STRING is Latin-1.
  ASSERT_TRUE(board_->write_string("caf\xc3\xa9"));
  const auto targets = xclip_paste("-t TARGETS");
  ASSERT_TRUE(targets);
  for (const char* t : {"TARGETS", "UTF8_STRING", "STRING", "TEXT"}) EXPECT_NE(targets->find(t), std::string::npos) << t;
  EXPECT_EQ(xclip_paste("-t STRING"), "caf\xe9");
  EXPECT_EQ(xclip_paste("-t TEXT"), "caf\xc3\xa9");
}

TEST_F(X11PasteboardTest, WeReadWhatOtherClientsCopy) {
  ASSERT_TRUE(board_->write_string("ours before"));
  for (const std::string& text : {std::string("plain ASCII text"), kHebrew, big_text()}) {
    SCOPED_TRACE(text.size());
    xclip_copy(text);
    EXPECT_EQ(read_until([&] { return board_->read_string(); }, text), text);
  }
  // An owner that offers only STRING is read as Latin-1.
  xclip_copy("caf\xe9", "-t STRING");
  EXPECT_EQ(read_until([&] { return board_->read_string(); }, "caf\xc3\xa9"), "caf\xc3\xa9");
}

TEST_F(X11PasteboardTest, LongTextsTravelInPiecesBetweenTwoConnections) {
  // Both sides of an incremental transfer are ours here.
  auto other = X11Pasteboard::open(server_.display());
  ASSERT_TRUE(other);
  const std::string text = big_text() + big_text();
  ASSERT_TRUE(board_->write_string(text));
  EXPECT_EQ(other->read_string(), text);
  ASSERT_TRUE(other->write_string("taken"));
  EXPECT_EQ(read_until([&] { return board_->read_string(); }, "taken"), "taken");
}

// A hand-written owner of the selection on its own connection.
class TestOwner {
 public:
  enum class Mode { Silent, NoText, EmptyText, Incremental, Flood, Trickle, Huge };

  // Incremental: offers `text` as UTF8_STRING in pieces of 4,000 bytes.
  // Flood: announces pieces and sends 1 MiB pieces that never end.
  // Trickle: sends 16-byte pieces that never end, each 50 ms after the last
  // was taken. Huge: answers at once with a 17 MiB UTF8_STRING.
  TestOwner(const std::string& display, Mode mode, std::string text = {}) : mode_(mode), text_(std::move(text)) {
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_) throw std::runtime_error("XOpenDisplay failed");
    window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
    utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
    targets_ = XInternAtom(dpy_, "TARGETS", False);
    XSetSelectionOwner(dpy_, clipboard_, window_, CurrentTime);
    XSync(dpy_, False);
    if (XGetSelectionOwner(dpy_, clipboard_) != window_) throw std::runtime_error("could not own");
    if (mode_ != Mode::Silent) thread_ = std::thread([this] { serve(); });
  }
  // Pieces written in an incremental transfer, the empty last one included.
  int pieces() const { return pieces_; }
  // Requests for the text received.
  int requests() const { return requests_; }

  ~TestOwner() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    XCloseDisplay(dpy_);
  }

 private:
  void serve() {
    while (!stop_) {
      while (XPending(dpy_)) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (ev.type == SelectionRequest) answer(ev.xselectionrequest);
        if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
          if (mode_ == Mode::Trickle) {
            trickle_at_ = std::chrono::steady_clock::now() + 50ms;
          } else {
            next_piece(ev.xproperty);
          }
        }
      }
      if (trickle_at_ && std::chrono::steady_clock::now() >= *trickle_at_) {
        trickle_at_.reset();
        XChangeProperty(dpy_, requestor_, property_, utf8_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>("0123456789abcdef"), 16);
        pieces_ += 1;
        XFlush(dpy_);
      }
      pollfd pfd{ConnectionNumber(dpy_), POLLIN, 0};
      poll(&pfd, 1, 20);
    }
  }

  void answer(const XSelectionRequestEvent& req) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = dpy_;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = None;
    if (mode_ == Mode::NoText && req.target == targets_) {
      const Atom png = XInternAtom(dpy_, "image/png", False);
      XChangeProperty(dpy_, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&png), 1);
      reply.property = req.property;
    } else if (mode_ == Mode::Huge && req.target == utf8_) {
      requests_ += 1;
      const std::string piece(1 << 20, 'x');
      for (int i = 0; i < 17; ++i) {
        XChangeProperty(dpy_, req.requestor, req.property, utf8_, 8, i == 0 ? PropModeReplace : PropModeAppend,
                        reinterpret_cast<const unsigned char*>(piece.data()), static_cast<int>(piece.size()));
      }
      reply.property = req.property;
    } else if ((mode_ == Mode::Incremental || mode_ == Mode::Flood || mode_ == Mode::Trickle) &&
               req.target == utf8_) {
      requests_ += 1;
      // Watch the property first, then announce the size; each delete by
      // the requestor asks for the next piece.
      XSelectInput(dpy_, req.requestor, PropertyChangeMask);
      const long size = static_cast<long>(text_.size());
      XChangeProperty(dpy_, req.requestor, req.property, XInternAtom(dpy_, "INCR", False), 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&size), 1);
      requestor_ = req.requestor;
      property_ = req.property;
      trickle_at_.reset();  // a delete before this request belonged to an earlier transfer
      offset_ = 0;
      done_ = false;
      reply.property = req.property;
    } else if (mode_ == Mode::EmptyText && req.target == utf8_) {
      XChangeProperty(dpy_, req.requestor, req.property, utf8_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(""), 0);
      reply.property = req.property;
    }
    XSendEvent(dpy_, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(dpy_);
  }

  // The requestor deleted the announcement or the last piece: the next
  // piece, or the empty one that ends the transfer.
  void next_piece(const XPropertyEvent& ev) {
    if (ev.window != requestor_ || ev.atom != property_ || done_) return;
    if (mode_ == Mode::Flood) {
      const std::string piece(1 << 20, 'x');
      XChangeProperty(dpy_, requestor_, property_, utf8_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(piece.data()), static_cast<int>(piece.size()));
      pieces_ += 1;
      XFlush(dpy_);
      return;
    }
    const std::size_t count = std::min<std::size_t>(4000, text_.size() - offset_);
    XChangeProperty(dpy_, requestor_, property_, utf8_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text_.data() + offset_), static_cast<int>(count));
    offset_ += count;
    pieces_ += 1;
    if (count == 0) done_ = true;
    XFlush(dpy_);
  }

  Display* dpy_;
  Window window_;
  Atom clipboard_, utf8_, targets_;
  Mode mode_;
  std::string text_;
  Window requestor_ = 0;
  Atom property_ = 0;
  std::size_t offset_ = 0;
  bool done_ = false;
  std::atomic<int> pieces_{0};
  std::atomic<int> requests_{0};
  std::optional<std::chrono::steady_clock::time_point> trickle_at_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(X11PasteboardTest, OwnerWithoutTextIsNoneAndEmptyTextIsText) {
  {
    TestOwner owner(server_.display(), TestOwner::Mode::NoText);
    EXPECT_EQ(board_->read_string(), std::nullopt);
  }
  TestOwner owner(server_.display(), TestOwner::Mode::EmptyText);
  EXPECT_EQ(board_->read_string(), "");
}

TEST_F(X11PasteboardTest, AnotherOwnersTextInPiecesIsReadWhole) {
  const std::string text = big_text();
  TestOwner owner(server_.display(), TestOwner::Mode::Incremental, text);
  EXPECT_EQ(board_->read_string(), text);
  // 200 KiB in pieces of 4,000 bytes, then the empty one.
  EXPECT_EQ(owner.pieces(), static_cast<int>((text.size() + 3999) / 4000) + 1);
}

TEST_F(X11PasteboardTest, OwnerThatNeverAnswersGivesNoneAfterTheDeadline) {
  TestOwner owner(server_.display(), TestOwner::Mode::Silent);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(board_->read_string(), std::nullopt);
  const auto took = std::chrono::steady_clock::now() - start;
  // The owner is given about 2 seconds.
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 30s);
  // Writing still works and takes the selection from the silent owner.
  ASSERT_TRUE(board_->write_string("after"));
  EXPECT_EQ(xclip_paste(), "after");
}

// Owners that never finish: a read stops at 16 MiB in all, or when its
// transfer has taken about 10 seconds, and gives none; a write is served
// meanwhile, and a read asked for meanwhile is answered as soon.
TEST_F(X11PasteboardTest, AReadStopsAtItsBoundWhateverTheOwnerSends) {
  for (auto mode : {TestOwner::Mode::Flood, TestOwner::Mode::Huge}) {
    SCOPED_TRACE(static_cast<int>(mode));
    std::future<std::optional<std::string>> reading;
    TestOwner owner(server_.display(), mode);  // goes first, so a stuck read ends after it
    reading = std::async(std::launch::async, [&] { return board_->read_string(); });
    // 64 pieces of 1 MiB would be far past the bound.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (reading.wait_for(10ms) != std::future_status::ready && owner.pieces() < 64 &&
           std::chrono::steady_clock::now() < end) {
    }
    ASSERT_EQ(reading.wait_for(0s), std::future_status::ready) << owner.pieces() << " pieces";
    EXPECT_EQ(reading.get(), std::nullopt);
    EXPECT_LE(owner.pieces(), 17);
  }
}

TEST_F(X11PasteboardTest, AReadStopsWhenTheWholeTransferTakesTooLong) {
  timing::set_scale(0.3);  // about 3 s for a whole read, 0.6 s for each step
  std::future<std::optional<std::string>> first, second;
  TestOwner owner(server_.display(), TestOwner::Mode::Trickle);
  const auto start = std::chrono::steady_clock::now();
  first = std::async(std::launch::async, [&] { return board_->read_string(); });
  second = std::async(std::launch::async, [&] { return board_->read_string(); });
  ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(first.get(), std::nullopt);
  ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(second.get(), std::nullopt);
  // The second read waited behind the first no longer than its own bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_GT(owner.pieces(), 10);  // the owner did go on sending all the while

  // A write is served while such a read goes on. That read has its full
  // bounds (2 s a step, 10 s in all), so a slow machine cannot end it before
  // the write is done.
  timing::set_scale(1.0);
  std::future<std::optional<std::string>> third;
  const int pieces = owner.pieces();
  third = std::async(std::launch::async, [&] { return board_->read_string(); });
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (owner.pieces() == pieces && third.wait_for(10ms) == std::future_status::timeout &&
         std::chrono::steady_clock::now() < end) {
  }
  ASSERT_GT(owner.pieces(), pieces) << "the third read got no piece";
  ASSERT_TRUE(board_->write_string("ours meanwhile"));
  EXPECT_EQ(third.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(xclip_paste(), "ours meanwhile");
  ASSERT_EQ(third.wait_for(30s), std::future_status::ready);
}

TEST(X11PasteboardGone, AServerThatGoesAwayGivesNoneAndFailedWrites) {
  auto server = std::make_unique<test::XServer>();
  auto board = X11Pasteboard::open(server->display());
  ASSERT_TRUE(board);
  ASSERT_TRUE(board->write_string("before"));
  server.reset();
  EXPECT_EQ(board->read_string(), std::nullopt);
  EXPECT_FALSE(board->write_string("after"));
  EXPECT_TRUE(board->broken());
}

TEST(X11PasteboardOpen, NoDisplayIsNull) { EXPECT_EQ(X11Pasteboard::open(":65000"), nullptr); }

}  // namespace
}  // namespace zov_desktop::platform::clipboard::x11
