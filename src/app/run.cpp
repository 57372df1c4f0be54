#include "app/run.h"

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/commands.h"
#include "app/config.h"
#include "app/embedded_pages.h"
#include "app/handlers.h"
#include "flavor/flavor.h"
#include "log/escape.h"
#include "log/escape.h"
#include "log/log.h"
#include "platform/clipboard/pasteboard.h"
#include "platform/capture/x11/connection.h"
#include "platform/clipboard/x11/x11_pasteboard.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "runtime/runtime.h"
#include "stream/stream.h"
#include "timing/timing.h"

namespace zov_desktop {

void main() { app::run(); }

}  // namespace zov_desktop

namespace zov_desktop::app {
namespace {

namespace shell = platform::shell;

constexpr std::size_t kStartupStack = 8 * 1024 * 1024;
constexpr auto kStreamEndWait = std::chrono::seconds(1);

struct Startup {
  std::optional<shell::Config> config;
  std::string error;
};

void* build_context(void* data) {
  auto* startup = static_cast<Startup*>(data);
  try {
    shell::Config config = base_config();
    config.assets = embedded_pages();
    startup->config = std::move(config);
  } catch (const std::exception& e) {
    startup->error = e.what();
  }
  return nullptr;
}

// The context is built on its own thread with a large stack, joined at once.
shell::Config context_on_startup_thread() {
  Startup startup;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kStartupStack) != 0 ||
      pthread_create(&thread, &attr, &build_context, &startup) != 0) {
    std::fputs("cannot start the start-up thread\n", stderr);
    std::abort();
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!startup.config) {
    std::fprintf(stderr, "cannot build the application context: %s\n", startup.error.c_str());
    std::exit(1);
  }
  return std::move(*startup.config);
}

// One line on what this run is: the build, the display it shows on and the
// device API it redeems codes at.
void log_start() {
  const char* display = std::getenv("DISPLAY");
  log::get("zov_desktop::app")
      .info("{} {} starting on display {}, device API {}", kProductName, kVersion,
            display ? log::escaped(display) : std::string("(none)"), flavor::Flavor(flavor::kBuild).api_base());
}

}  // namespace

void run() {
  shell::gtk::prepare_environment();  // before the first thread
  std::signal(SIGPIPE, SIG_IGN);
  log::init();
  log_start();

  auto runtime = std::make_unique<runtime::Runtime>();
  Services services = Services::real(*runtime);

  shell::Handlers handlers;
  handlers.setup = [](shell::App& app) {
    // A lost X server ends the program in the toolkit's own handler, which
    // says nothing; the log names the display first.
    platform::capture::x11::report_lost_servers([](const std::string& display) {
      log::get("zov_desktop::app").error("lost the connection to the X server {}; the program ends",
                                         log::escaped(display));
    });
    // The pasteboard lives for the whole process (X11 keeps a copied text
    // only while its owner runs).
    platform::clipboard::set_general(platform::clipboard::x11::X11Pasteboard::open());
    setup(app);
  };
  handlers.invoke = [&services](shell::App& app, shell::Call& call) { return invoke_handler(app, call, services); };
  handlers.window_event = &on_window_event;
  handlers.run_event = &on_run_event;

  shell::Config config = context_on_startup_thread();
  shell::gtk::Built built = shell::gtk::build(std::move(config), std::move(handlers));
  if (!built.application) {
    std::fprintf(stderr, "error while building the Kestova Support app: %s\n", built.error.c_str());
    std::exit(1);
  }
  const int code = built.application->run();
  // Tasks end while the manager and the windows they report to still exist;
  // a session still running is dropped with them and its stream stopped.
  runtime.reset();
  // The X server does not release what a client left pressed: the streams'
  // last step (held keys and buttons released, the keymap restored) must run
  // before the process ends, but cannot hold the exit for long.
  if (!stream::Stream::wait_all(std::chrono::duration_cast<std::chrono::milliseconds>(timing::scaled(kStreamEndWait)))) {
    log::get("zov_desktop::app").warn("a streaming thread was still ending at exit");
  }
  built.application.reset();
  std::exit(code);
}

}  // namespace zov_desktop::app
