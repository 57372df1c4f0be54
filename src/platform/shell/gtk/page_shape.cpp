#include "platform/shell/gtk/page_shape.h"

namespace zov_desktop::platform::shell::gtk {
namespace {

// A snapshot of another size than the view's is taken again this often, at
// most this many times in a row.
constexpr guint kRetryMs = 20;
constexpr int kRetries = 50;

// What an asynchronous call comes back to; the shape may be gone by then.
struct Token {
  std::weak_ptr<PageShape> shape;
  std::uint64_t asked = 0;
};

}  // namespace

std::shared_ptr<PageShape> PageShape::attach(GtkWidget* window, WebKitWebView* view) {
  std::shared_ptr<PageShape> shape(new PageShape(window, view));
  shape->follow_screen();
  return shape;
}

PageShape::PageShape(GtkWidget* window, WebKitWebView* view)
    : window_(window), view_(view), screen_(gtk_widget_get_screen(window)) {
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen_)) {
    gtk_widget_set_visual(window_, rgba);
    alpha_visual_ = true;
  }
  gtk_widget_set_app_paintable(window_, TRUE);
  g_signal_connect(screen_, "composited-changed", G_CALLBACK(&PageShape::on_composited_changed), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&PageShape::on_load_changed), this);
  g_signal_connect(view_, "size-allocate", G_CALLBACK(&PageShape::on_size_allocate), this);
}

PageShape::~PageShape() { detach(); }

void PageShape::detach() {
  if (screen_) g_signal_handlers_disconnect_by_data(screen_, this);
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  screen_ = nullptr;
  view_ = nullptr;
  window_ = nullptr;
  shaped_ = false;
}

void PageShape::follow_screen() {
  if (!window_) return;
  shaped_ = !(alpha_visual_ && gdk_screen_is_composited(screen_));
  // Opaque where the shape keeps antialiased edges: they blend with white,
  // not with the black of a pixel nobody paints.
  const GdkRGBA backdrop = shaped_ ? GdkRGBA{1, 1, 1, 1} : GdkRGBA{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &backdrop);
  if (shaped_) {
    refresh();
  } else {
    gtk_widget_shape_combine_region(window_, nullptr);
    gtk_widget_input_shape_combine_region(window_, nullptr);
  }
}

void PageShape::changed() { refresh(); }

void PageShape::refresh() {
  if (!shaped_) return;
  webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND,
                               nullptr, &PageShape::on_snapshot, new Token{weak_from_this(), ++asked_});
}

void PageShape::apply(cairo_surface_t* snapshot, std::uint64_t asked) {
  // A newer snapshot is on its way; and a page that has painted nothing yet
  // would make the window vanish.
  if (!shaped_ || asked != asked_) return;
  if (cairo_surface_get_type(snapshot) == CAIRO_SURFACE_TYPE_IMAGE) {
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(snapshot, &sx, &sy);
    const int w = static_cast<int>(cairo_image_surface_get_width(snapshot) / sx);
    const int h = static_cast<int>(cairo_image_surface_get_height(snapshot) / sy);
    if ((w != width_ || h != height_) && retries_ < kRetries) {
      // Taken before the page had its new size: once more, a moment later.
      ++retries_;
      g_timeout_add_full(G_PRIORITY_DEFAULT, kRetryMs, &PageShape::on_retry, new Token{weak_from_this(), asked},
                         [](gpointer token) { delete static_cast<Token*>(token); });
      return;
    }
  }
  retries_ = 0;
  cairo_region_t* painted = gdk_cairo_region_create_from_surface(snapshot);
  if (!cairo_region_is_empty(painted)) {
    gtk_widget_shape_combine_region(window_, painted);
    gtk_widget_input_shape_combine_region(window_, painted);
  }
  cairo_region_destroy(painted);
}

gboolean PageShape::on_retry(gpointer token) {
  auto* t = static_cast<Token*>(token);
  // Only when nothing newer was asked meanwhile.
  if (auto me = t->shape.lock(); me && t->asked == me->asked_) me->refresh();
  return G_SOURCE_REMOVE;
}

void PageShape::on_composited_changed(GdkScreen*, gpointer self) { static_cast<PageShape*>(self)->follow_screen(); }

void PageShape::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<PageShape*>(self)->refresh();
}

void PageShape::on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer self) {
  auto* me = static_cast<PageShape*>(self);
  if (allocation->width == me->width_ && allocation->height == me->height_) return;
  me->width_ = allocation->width;
  me->height_ = allocation->height;
  if (!me->shaped_) return;
  // The old size's shape would cut a grown window: whole until the page's
  // new snapshot comes.
  gtk_widget_shape_combine_region(me->window_, nullptr);
  gtk_widget_input_shape_combine_region(me->window_, nullptr);
  me->refresh();
}

void PageShape::on_snapshot(GObject* view, GAsyncResult* result, gpointer token) {
  std::unique_ptr<Token> t(static_cast<Token*>(token));
  cairo_surface_t* snapshot = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (!snapshot) return;
  if (auto me = t->shape.lock()) me->apply(snapshot, t->asked);
  cairo_surface_destroy(snapshot);
}

}  // namespace zov_desktop::platform::shell::gtk
