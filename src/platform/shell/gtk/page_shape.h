#pragma once
// Internal to the GTK shell: a see-through window (its page paints only
// part of it). With a compositor the window takes a visual with alpha and
// the page a transparent background. Without one the X server cannot blend
// the window with what lies below and every transparent pixel would show
// black: the page then gets an opaque backdrop and the window the page's
// painted area as its shape (drawing and input), taken from a snapshot of
// the page after each change of size, each load and each change the page
// made for the shell's messages. A compositor that comes or goes switches
// between the two. Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zov_desktop::platform::shell::gtk {

class PageShape : public std::enable_shared_from_this<PageShape> {
 public:
  // Before `window` is shown.
  static std::shared_ptr<PageShape> attach(GtkWidget* window, WebKitWebView* view);
  ~PageShape();

  // The page has changed what it shows (it handled the shell's messages).
  void changed();
  // The widgets are going: nothing is touched any more.
  void detach();

 private:
  PageShape(GtkWidget* window, WebKitWebView* view);
  void follow_screen();
  void refresh();
  void apply(cairo_surface_t* snapshot, std::uint64_t asked);

  static void on_composited_changed(GdkScreen*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer self);
  static void on_snapshot(GObject* view, GAsyncResult* result, gpointer token);
  static gboolean on_retry(gpointer token);

  GtkWidget* window_;
  WebKitWebView* view_;
  GdkScreen* screen_;
  bool alpha_visual_ = false;
  bool shaped_ = false;
  int width_ = 0;
  int height_ = 0;
  std::uint64_t asked_ = 0;  // the latest snapshot asked for; older ones are dropped
  int retries_ = 0;          // snapshots in a row that came at another size
};

}  // namespace zov_desktop::platform::shell::gtk
