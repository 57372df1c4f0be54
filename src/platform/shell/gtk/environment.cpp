#include <cstdlib>

#include "platform/shell/gtk/gtk_shell.h"

namespace zov_desktop::platform::shell::gtk {

void prepare_environment() {
  // The pages paint without GL (hardware acceleration policy "never"), yet
  // three steps would start Mesa's GLX or EGL here anyway, and Mesa's driver
  // brings LLVM along: some 55 MB of this process for nothing it draws.
  // GDK picks its GL visuals when it opens the display; WebKit asks EGL
  // whether its DMA-BUF renderer (for GL-composited pages) can run, and
  // which render device to hand a starting web process, which only uses one
  // for DMA-BUF buffers. A value already set (when debugging) stays.
  setenv("GDK_GL", "disable", 0);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/nonexistent", 0);
  // The pages' scripts are small and each run is short (a timer's step, an
  // event): the interpreter runs them at no cost that shows, while the
  // baseline and optimising JITs would hold compilers and code in the web
  // process (some 5 MB). JavaScriptCore reads these when it starts.
  setenv("JSC_useBaselineJIT", "false", 0);
  setenv("JSC_useDFGJIT", "false", 0);
  // WebKit's own allocator keeps a thread that wakes ten times a second
  // while the pages change (the pulsing dot, all session long): about a
  // fifth of what the web process spends. Its hardening is against hostile
  // content, and the views show only the program's own pages, so the web
  // process, started later, runs on the C library's allocator. (This
  // process started WebKit's allocator before main and keeps it.)
  setenv("Malloc", "1", 0);
}

}  // namespace zov_desktop::platform::shell::gtk
