// The program a customer starts, through a whole support session, driven
// only from outside: typed input into its main page, a device API and a
// relay on loopback, an RFB viewer (libvncclient) behind the relay, real
// clicks on the banner, and the X server asked what the desktop shows.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include "files_helpers.h"
#include "support/web_processes.h"
#include "whole_session.h"

namespace zov_desktop::app::test {

using namespace std::chrono_literals;
using nlohmann::json;
using zov_desktop::test::desktop::AgentSession;
using zov_desktop::test::desktop::Picture;
using zov_desktop::test::desktop::Process;
using zov_desktop::test::desktop::ProcessOptions;
using zov_desktop::test::desktop::Rect;
using zov_desktop::test::desktop::Rgb;
using zov_desktop::test::desktop::wait_until;
namespace desktop = zov_desktop::test::desktop;

zov_desktop::test::desktop::SessionOptions session_options() {
  zov_desktop::test::desktop::SessionOptions o;
  // Another build's agent can be tried against the same scenario.
  const char* agent = std::getenv("ZOV_TEST_AGENT");
  o.agent = agent && *agent ? agent : ZOV_AGENT_PATH;
  o.viewer = ZOV_VIEWER_PATH;
  o.recorder = ZOV_RECORDER_PATH;
  return o;
}

namespace {

// A path as the viewer names it: relative to the root folder "/".
std::string viewer_path(const std::string& path) { return path.substr(path.find_first_not_of('/')); }

std::vector<json> relay_messages(const AgentSession& s, const std::string& kind, const std::string& id = {}) {
  std::vector<json> out;
  for (const auto& text : s.relay_texts()) {
    json v = json::parse(text, nullptr, false);
    if (!v.is_object() || v.value("t", "") != kind) continue;
    if (!id.empty() && v.value("id", "") != id) continue;
    out.push_back(std::move(v));
  }
  return out;
}

bool has_black(const Picture& p, const Rect& area) {
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      const Rgb c = p.at(x, y);
      if (c.r < 24 && c.g < 24 && c.b < 24) return true;
    }
  }
  return false;
}

// Where this test leaves the pointer between clicks: away from the banner,
// so no hover colour changes what it looks for.
void pointer_away(AgentSession& s) { s.desktop().xdotool({"mousemove", "20", "700"}); }

void click(AgentSession& s, int x, int y) {
  s.desktop().xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

void click(AgentSession& s, std::pair<int, int> at) { click(s, at.first, at.second); }

// The banner's client area and what it shows.
struct BannerView {
  Rect area;
  Picture picture;  // of the area, as far as it lies on the screen
  std::optional<Rect> stop;  // the red Stop button, picture-relative
  std::optional<Rect> hide;  // the mint hide button
  std::pair<int, int> centre_of(const Rect& r) const {
    return {picture.area.x + r.centre_x(), picture.area.y + r.centre_y()};
  }
};

std::optional<BannerView> look_at_banner(AgentSession& s) {
  const auto area = s.banner_geometry();
  if (!area) return std::nullopt;
  BannerView v{*area, s.desktop().grab(*area), {}, {}};
  v.stop = v.picture.find(desktop::kDanger, 10, 40);
  v.hide = v.picture.find(desktop::kMintBg, 4, 40);
  return v;
}

// Waits until the banner shows the bar at `where` (or anywhere, without it).
std::optional<BannerView> wait_bar(AgentSession& s, std::optional<Rect> where = std::nullopt) {
  std::optional<BannerView> seen;
  wait_until(
      [&] {
        seen = look_at_banner(s);
        return seen && seen->stop && seen->hide && (!where || seen->area == *where);
      },
      15s, 50ms);
  return seen;
}

// Waits until the banner is the tab (at `where`, when given), drawn for its
// new size: its live dot shows. A click before that could still meet the
// page laid out for the bar.
std::optional<BannerView> wait_tab(AgentSession& s, std::optional<Rect> where = std::nullopt) {
  std::optional<BannerView> seen;
  wait_until(
      [&] {
        seen = look_at_banner(s);
        return seen && !seen->stop && seen->area.width == 80 && seen->area.height == 30 &&
               (!where || seen->area == *where) && seen->picture.find(desktop::kMint, 24, 12);
      },
      15s, 50ms);
  return seen;
}

// Step 1: the redeem request the device API recorded, and the hello.
void check_redeem_and_hello(AgentSession& s) {
  const auto redeem = s.api().requests().front();
  const json body = json::parse(redeem.body, nullptr, false);
  EXPECT_EQ(redeem.method, "POST");
  EXPECT_EQ(body.value("code", ""), "123456789") << redeem.body;
  EXPECT_EQ(body.value("zov_version", ""), "0.1.4") << redeem.body;
  EXPECT_FALSE(body.value("model", "").empty()) << redeem.body;
  EXPECT_EQ(redeem.headers.count("x-zov-desktop"), 0u);
  const json hello = json::parse(s.relay_texts().front(), nullptr, false);
  EXPECT_EQ(hello.value("t", ""), "hello");
  EXPECT_EQ(hello.value("v", 0), 2);
  EXPECT_EQ(hello.value("ticket", ""), "TicketTicketTicketTicketTicketTicketTicket0");
  EXPECT_EQ(s.peer()->headers()["user-agent"], "ZOV/0.1.4");
}

// Step 2: confirmation, accept, and the banner at the top centre, above
// every other window.
void check_session_start(AgentSession& s) {
  const auto confirm = s.api().requests().back();
  EXPECT_EQ(confirm.target, "/api/zov/sessions/confirm");
  EXPECT_EQ(json::parse(confirm.body, nullptr, false), json({{"session_uid", s.options().session_uid}}));
  EXPECT_EQ(confirm.headers.count("x-zov-desktop") ? confirm.headers.at("x-zov-desktop") : "",
            "desktop-token-of-the-test");
  const auto accept = relay_messages(s, "session.accept");
  ASSERT_EQ(accept.size(), 1u);
  EXPECT_EQ(accept[0].value("session_uid", ""), s.options().session_uid);
  const json screen = accept[0].value("screen", json::object());
  EXPECT_EQ(screen.value("w", 0), 1280) << accept[0].dump();
  EXPECT_EQ(screen.value("h", 0), 720) << accept[0].dump();

  const auto bar = wait_bar(s);
  ASSERT_TRUE(bar) << "the banner shows no bar";
  EXPECT_EQ(bar->area, (Rect{350, 8, 580, 56}));
  const auto state = s.desktop().wm_state(*s.banner());
  EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE"), state.end());
}

// Step 3: the banner stays above the newer recorder; a key, a word and a
// click from the viewer reach it.
void check_input(AgentSession& s) {
  const auto order = s.desktop().stacking();
  const auto banner = std::find(order.begin(), order.end(), *s.banner());
  const auto recorder = s.desktop().window_titled("zov-recorder");
  ASSERT_TRUE(recorder);
  EXPECT_GT(banner, std::find(order.begin(), order.end(), *recorder)) << "the recorder covers the banner";

  Process& rec = *s.recorder();
  const std::size_t from = rec.lines().size();
  const auto key = [&](unsigned long sym) {
    s.viewer_send("key " + std::to_string(sym) + " 1");
    s.viewer_send("key " + std::to_string(sym) + " 0");
  };
  key(0xff0d);  // Return
  for (const char c : std::string("hello")) key(static_cast<unsigned char>(c));
  s.viewer_send("pointer 700 400 1");
  s.viewer_send("pointer 700 400 0");
  const auto clicked = rec.wait_line([](const std::string& l) { return l.rfind("button 1 ", 0) == 0; }, 20s, from);
  ASSERT_TRUE(clicked) << "no click reached the recorder";
  std::string typed;
  bool got_return = false;
  const auto lines = rec.lines();
  for (std::size_t i = from; i < *clicked; ++i) {
    std::istringstream in(lines[i]);
    std::string word, sym, hex;
    in >> word >> sym >> hex;
    if (word != "key") continue;
    if (sym == "Return") {
      got_return = true;
    } else if (hex != "-") {
      typed += static_cast<char>(std::stoi(hex, nullptr, 16));
    }
  }
  EXPECT_TRUE(got_return);
  EXPECT_EQ(typed, "hello") << [&] {
    std::string all;
    for (std::size_t i = from; i <= *clicked; ++i) all += lines[i] + "\n";
    return all;
  }();
  std::istringstream in(lines[*clicked]);
  std::string word;
  int button = 0, x = 0, y = 0;
  in >> word >> button >> x >> y;
  EXPECT_NEAR(x, 700, 1);
  EXPECT_NEAR(y, 400, 1);
}

// Step 4a: a download and an upload with matching digests, a listing and
// one file operation.
void check_files(AgentSession& s) {
  const std::string documents = s.home() + "/Documents";
  const std::string sent = random_bytes(150'000, 7);
  write_file(documents + "/report.bin", sent);

  s.relay_send(json({{"t", "file.get"}, {"id", "dl1"}, {"path", viewer_path(documents + "/report.bin")}}).dump());
  ASSERT_TRUE(s.wait_relay_text("file.end", "\"dl1\"")) << "the download did not end";
  std::map<std::uint64_t, std::string> chunks;
  for (const auto& c : relay_messages(s, "file.chunk", "dl1")) chunks[c.value("seq", 0u)] = unbase64(c.value("data", ""));
  std::string received;
  for (std::uint64_t i = 0; i < chunks.size(); ++i) received += chunks[i];
  const auto end = relay_messages(s, "file.end", "dl1").front();
  EXPECT_EQ(relay_messages(s, "file.ready", "dl1").front().value("size", 0u), sent.size());
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_EQ(sha256_hex(received), sha256_hex(sent));
  EXPECT_EQ(end.value("sha256", ""), sha256_hex(sent));
  EXPECT_EQ(end.value("bytes", 0u), sent.size());
  s.relay_send(R"({"t":"file.done","id":"dl1"})");

  // Into the default upload folder, in chunks of 49,152 bytes.
  const std::string upload = random_bytes(300'000, 11);
  s.relay_send(json({{"t", "file.put"}, {"id", "up1"}, {"name", "notes.txt"}, {"size", upload.size()}}).dump());
  ASSERT_TRUE(s.wait_relay_text("file.ready", "\"up1\"")) << "the upload was not accepted";
  std::uint64_t seq = 0;
  for (std::size_t at = 0; at < upload.size(); at += 49'152, ++seq) {
    s.relay_send(json({{"t", "file.chunk"}, {"id", "up1"}, {"seq", seq}, {"data", base64(upload.substr(at, 49'152))}})
                     .dump());
  }
  s.relay_send(json({{"t", "file.end"}, {"id", "up1"}, {"bytes", upload.size()}, {"sha256", sha256_hex(upload)}}).dump());
  ASSERT_TRUE(s.wait_relay_text("file.done", "\"up1\"")) << "the upload did not finish";
  const auto done = relay_messages(s, "file.done", "up1").front();
  EXPECT_TRUE(done.value("ok", false)) << done.dump();
  EXPECT_FALSE(relay_messages(s, "file.ack", "up1").empty());
  const std::string folder = s.home() + "/Downloads/Kestova Support";
  EXPECT_EQ(sha256_hex(read_file(folder + "/notes.txt")), sha256_hex(upload));
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename(), "notes.txt") << "left behind: " << entry.path();
  }

  s.relay_send(json({{"t", "file.list"}, {"id", "ls1"}, {"path", viewer_path(documents)}}).dump());
  ASSERT_TRUE(s.wait_relay_text("file.list.result", "\"ls1\""));
  const auto listing = relay_messages(s, "file.list.result", "ls1").front();
  bool listed = false;
  for (const auto& e : listing.value("entries", json::array())) {
    if (e.value("name", "") == "report.bin") listed = e.value("size", 0u) == sent.size() && !e.value("dir", true);
  }
  EXPECT_TRUE(listed) << listing.dump();

  s.relay_send(json({{"t", "file.mkdir"}, {"id", "op1"}, {"path", viewer_path(documents)}, {"name", "made here"}}).dump());
  ASSERT_TRUE(s.wait_relay_text("file.op.result", "\"op1\""));
  EXPECT_TRUE(relay_messages(s, "file.op.result", "op1").front().value("ok", false));
  EXPECT_TRUE(std::filesystem::is_directory(documents + "/made here"));
}

std::string desktop_clipboard(AgentSession& s) {
  std::string out;
  s.desktop().run("xclip -o -selection clipboard 2>/dev/null", &out);
  return out;
}

// Step 4b: the clipboard both ways; the relay's own text never comes back.
void check_clipboard(AgentSession& s) {
  const std::string theirs = "from the representative \xe2\x9c\x93";
  s.relay_send(json({{"t", "clipboard.set"}, {"text", theirs}}).dump());
  EXPECT_TRUE(wait_until([&] { return desktop_clipboard(s) == theirs; }, 20s, 100ms))
      << "the desktop's clipboard holds \"" << desktop_clipboard(s) << "\"";

  const std::string ours = "from the customer";
  ProcessOptions p;
  p.argv = {"xclip", "-selection", "clipboard", "-quiet"};
  p.env = {{"DISPLAY", s.desktop().display()}};
  p.stdout_to_stderr = true;
  p.stderr_file = "/dev/null";
  Process owner(p);
  owner.write_line(ours);
  owner.close_input();
  ASSERT_TRUE(s.wait_relay_text("clipboard.update", "from the customer", 20s)) << "no clipboard.update";
  // The watcher has read the clipboard since the relay's text went in, so an
  // echo would have come first.
  for (const auto& m : relay_messages(s, "clipboard.update")) {
    EXPECT_NE(m.value("text", ""), theirs) << "the relay's own text came back";
  }
  EXPECT_EQ(relay_messages(s, "clipboard.update").front().value("text", ""), ours + "\n");
}

// No black shows where the banner's page paints nothing: its rounded
// corners, and around the tab what the bar covered. The recorder's colours
// behind the banner are never dark.
void expect_nothing_black(AgentSession& s, const Rect& around, const std::string& form) {
  const Picture p = s.desktop().grab(around);
  EXPECT_FALSE(has_black(p, Rect{0, 0, around.width, around.height})) << "black pixels around the " << form << " at "
                                                                       << around;
}

// Step 5: hide and show the bar by real clicks, three times, without drift;
// then drag the tab with a real pointer drag and expand it by one click.
void check_banner_forms(AgentSession& s) {
  const Rect bar_at_rest{350, 8, 580, 56};
  const Rect tab_at_rest{600, 0, 80, 30};
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pointer_away(s);
    auto bar = wait_bar(s, bar_at_rest);
    ASSERT_TRUE(bar && bar->hide) << "no bar with its hide button";
    EXPECT_EQ(bar->area, bar_at_rest);
    // The bar's corner pixels lie outside its rounded border.
    expect_nothing_black(s, Rect{bar->area.x, bar->area.y, 3, 3}, "bar's corner");
    const auto hide_at = bar->centre_of(*bar->hide);
    click(s, hide_at);
    pointer_away(s);
    const auto tab = wait_tab(s, tab_at_rest);
    ASSERT_TRUE(tab) << "no banner";
    EXPECT_EQ(tab->area, tab_at_rest) << "the tab is " << tab->area << " after a click at " << hide_at.first << ","
                                      << hide_at.second << (tab->stop ? " (the bar still shows)" : "");
    // Where the bar was, only the recorder shows now.
    expect_nothing_black(s, Rect{bar_at_rest.x, bar_at_rest.y, 200, 50}, "tab");
    expect_nothing_black(s, Rect{tab->area.x, tab->area.y + tab->area.height - 3, 3, 3}, "tab's corner");
    // The tab sits at the top centre of whatever window shows it.
    click(s, tab->area.centre_x(), tab->area.y + 15);
  }
  pointer_away(s);
  auto bar = wait_bar(s, bar_at_rest);
  ASSERT_TRUE(bar && bar->hide) << "the bar did not come back";
  EXPECT_EQ(bar->area, bar_at_rest);

  // Drag the tab down and right: a press, a pointer that travels (the window
  // manager moves the window from the first steps on), a release.
  click(s, bar->centre_of(*bar->hide));
  pointer_away(s);
  const auto tab = wait_tab(s);
  ASSERT_TRUE(tab) << "no tab to drag";
  const int x0 = tab->area.centre_x(), y0 = tab->area.y + 15;
  std::vector<std::string> drag = {"mousemove", std::to_string(x0), std::to_string(y0), "mousedown", "1"};
  for (int step = 1; step <= 25; ++step) {
    for (const auto& a : {std::string("sleep"), std::string("0.04"), std::string("mousemove"),
                          std::to_string(x0 + step * 10), std::to_string(y0 + step * 12)}) {
      drag.push_back(a);
    }
  }
  s.desktop().xdotool(drag);
  const bool moved = wait_until(
      [&] {
        const auto g = s.banner_geometry();
        return g && g->y > 200;
      },
      10s, 50ms);
  s.desktop().xdotool({"mouseup", "1"});
  ASSERT_TRUE(moved) << "the drag did not move the banner";
  // Settled: the same place twice in a row.
  std::optional<Rect> dropped, previous;
  wait_until(
      [&] {
        previous = dropped;
        dropped = s.banner_geometry();
        return dropped && previous && *dropped == *previous;
      },
      5s, 100ms);
  ASSERT_TRUE(dropped);
  pointer_away(s);
  const auto floating_tab = wait_tab(s);
  ASSERT_TRUE(floating_tab) << "the dragged banner shows no tab";
  // One click expands it, at the tab's height and around its centre.
  click(s, floating_tab->area.centre_x(), floating_tab->area.y + 15);
  pointer_away(s);
  bar = wait_bar(s);
  ASSERT_TRUE(bar && bar->stop) << "one click after the drag did not expand the tab";
  EXPECT_EQ(bar->area.width, 580);
  EXPECT_EQ(bar->area.height, 56);
  EXPECT_NEAR(bar->area.centre_x(), floating_tab->area.centre_x(), 1) << "bar " << bar->area;
  EXPECT_EQ(bar->area.y, floating_tab->area.y) << "bar " << bar->area;
}

// Step 6: Stop on the banner ends the session as the user's stop.
void check_stop(AgentSession& s) {
  s.press_stop();
  const auto end = s.wait_relay_text("session.end", "user_stopped", 20s);
  ASSERT_TRUE(end) << "no session.end after Stop";
  EXPECT_EQ(json::parse(s.relay_texts()[*end]),
            json({{"t", "session.end"}, {"session_uid", s.options().session_uid}, {"reason", "user_stopped"}}));
  const auto close = s.peer()->wait_frame(zov_desktop::test::relay::Frame::Kind::Close, 1, 20s);
  ASSERT_TRUE(close) << "the link was not closed";
  EXPECT_EQ(close->code, 1000);
  EXPECT_EQ(close->payload, "idle");
  EXPECT_TRUE(wait_until([&] { return !s.banner().has_value(); }, 20s)) << "the banner is still there";

  // The page's text, copied as a customer would: click its background,
  // select all, copy. The first click can race with the page putting the
  // focus back into the code field, hence the repeat.
  const std::string stopped = "\xd7\x94\xd7\xa9\xd7\x9c\xd7\x99\xd7\x98\xd7\x94 \xd7\x94\xd7\x95\xd7\xa4\xd7\xa1\xd7\xa7\xd7\x94.";
  std::string page;
  EXPECT_TRUE(wait_until(
      [&] {
        s.desktop().xdotool({"windowactivate", "--sync", std::to_string(s.main_window())});
        const auto g = s.desktop().geometry(s.main_window());
        if (!g) return false;
        click(s, g->x + 12, g->y + g->height - 12);
        s.desktop().xdotool({"key", "ctrl+a", "ctrl+c"});
        page = desktop_clipboard(s);
        return page.find(stopped) != std::string::npos;
      },
      30s, 300ms))
      << "the main page does not show the stopped notice; its text: " << page;
}

TEST_F(WholeSession, FromTheCodeToStopWithViewerFilesAndClipboard) {
  session_ = std::make_unique<AgentSession>(session_options());
  AgentSession& s = *session_;
  s.start_agent();
  s.type_code();
  check_redeem_and_hello(s);
  s.start_session();
  check_session_start(s);
  s.start_recorder();
  s.connect_viewer();
  check_input(s);
  check_files(s);
  check_clipboard(s);
  check_banner_forms(s);
  check_stop(s);

  // Idle again: a quit ends the agent at once, with code 0 and no finding of
  // the sanitizers.
  s.agent().signal(SIGTERM);
  const auto status = s.agent().wait_exit(20s);
  ASSERT_TRUE(status) << "the agent did not end";
  EXPECT_EQ(desktop::describe_status(*status), "exit 0");
}

struct CrashCase {
  const char* name;
  int kills;  // each of a web process that has run for 300 ms
};

void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }

class WholeSessionWebProcess : public WholeSession, public testing::WithParamInterface<CrashCase> {};

// The web process killed during a session (memory pressure, a WebKit
// fault), once or again and again: the banner comes back and its Stop ends
// the session, or the session has ended as a Stop would; never a session
// without a working Stop.
TEST_P(WholeSessionWebProcess, KilledDuringASessionLeavesAWorkingStopOrNoSession) {
  session_ = std::make_unique<AgentSession>(session_options());
  AgentSession& s = *session_;
  s.start_agent();
  s.type_code();
  s.start_session();
  ASSERT_TRUE(wait_bar(s)) << "no banner";
  std::optional<std::size_t> end;
  for (int round = 0; round < GetParam().kills && !end; ++round) {
    std::vector<pid_t> web;
    ASSERT_TRUE(wait_until(
        [&] {
          web = zov_desktop::test::web_processes(s.agent().pid(), 300ms);
          return !web.empty();
        },
        20s))
        << "no web process of the agent found";
    for (pid_t pid : web) kill(pid, SIGKILL);
    end = s.wait_relay_text("session.end", "user_stopped", 100ms);
  }
  // The page may still be loading again (the window showing the dead page's
  // picture meanwhile, where a click is lost), or be given up after its own
  // wait, in which case the session ends as a Stop would. A customer whose
  // click did nothing clicks again.
  bool banner_seen = false;
  if (!end) {
    wait_until(
        [&] {
          end = s.wait_relay_text("session.end", "user_stopped", 1s);
          if (end) return true;
          const auto bar = look_at_banner(s);
          if (!bar || !bar->stop || !bar->hide) return false;
          banner_seen = true;
          click(s, bar->centre_of(*bar->stop));
          return false;
        },
        30s, 50ms);
  }
  ASSERT_TRUE(end || banner_seen) << "the session goes on without a banner";
  ASSERT_TRUE(end) << "the session did not end";
  EXPECT_TRUE(wait_until([&] { return !s.banner().has_value(); }, 20s)) << "the banner is still there";
}

INSTANTIATE_TEST_SUITE_P(Crashes, WholeSessionWebProcess,
                         testing::Values(CrashCase{"Once", 1}, CrashCase{"AgainAndAgain", 8}),
                         [](const testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

struct QuitCase {
  const char* name;
  int signals;  // SIGTERMs, 5 ms apart
  bool busy;  // the screen keeps changing, so the stream is always encoding
};

void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.name; }

class WholeSessionQuit : public WholeSession, public testing::WithParamInterface<QuitCase> {};

// Step 7: the viewer holds Control (and has typed a character the keymap
// lacks, so a spare keycode is bound) when the agent is told to quit: it
// ends with code 0 within 3 s and leaves no key down and the keymap as it
// was. A second quit right after the first must end the same way.
TEST_P(WholeSessionQuit, EndsWithinThreeSecondsAndLeavesTheKeyboardAsItWas) {
  session_ = std::make_unique<AgentSession>(session_options());
  AgentSession& s = *session_;
  const auto mapping_before = s.desktop().keyboard_mapping();
  const desktop::Keymap no_keys{};
  ASSERT_EQ(s.desktop().keys_down(), no_keys);
  s.bring_into_session();

  s.viewer_send("key " + std::to_string(0x20ac) + " 1");  // EuroSign: on no key of the layout
  s.viewer_send("key " + std::to_string(0x20ac) + " 0");
  ASSERT_TRUE(wait_until([&] { return s.desktop().keyboard_mapping() != mapping_before; }, 20s))
      << "no spare keycode was bound";
  if (GetParam().busy) s.recorder()->write_line("animate");
  s.viewer_send("key " + std::to_string(0xffe3) + " 1");  // Control_L, held
  ASSERT_TRUE(wait_until([&] { return s.desktop().keys_down() != no_keys; }, 20s)) << "Control is not down";

  const auto asked = std::chrono::steady_clock::now();
  for (int i = 0; i < GetParam().signals; ++i) {
    if (i > 0) std::this_thread::sleep_for(5ms);  // the second quit's moment, not a wait for anything
    s.agent().signal(SIGTERM);
  }
  const auto status = s.agent().wait_exit(20s);
  const auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(status) << "the agent did not end";
  EXPECT_EQ(desktop::describe_status(*status), "exit 0");
  EXPECT_LE(took, 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(s.desktop().keys_down(), no_keys) << "a key is still down";
  EXPECT_EQ(s.desktop().keyboard_mapping(), mapping_before) << "the keymap was left changed";
  EXPECT_EQ(s.agent_log().find("cannot deliver"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Quits, WholeSessionQuit,
                         testing::Values(QuitCase{"OneSigterm", 1, false}, QuitCase{"TwoSigtermsApart5ms", 2, false},
                                         QuitCase{"TwoSigtermsWhileTheScreenChanges", 2, true}),
                         [](const testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zov_desktop::app::test
