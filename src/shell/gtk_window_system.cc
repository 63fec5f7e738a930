/*
 * Reports the state of one GTK window, its web view, the monitors and the pointer, and toggles
 * maximizing and the web inspector. Callers pass a label, which is matched against the single
 * label held here; the window or view is then fetched anew, and a null result becomes an empty
 * list or false. GTK measures in logical units, so sizes and positions pass through small helpers
 * that multiply by the integer scale factor. GTK is not thread-safe, so these methods belong on
 * the thread running its main loop.
 */
#include "shell/gtk_window_system.h"

namespace tolvane_lib::shell {

namespace {

// The cast comes before the multiplication so that the product is computed in 64 bits. A width of
// 1280 at scale 2 gives 2560.
int64_t physical(int logical, int scale) { return static_cast<int64_t>(logical) * scale; }

PhysicalSize size_of(int width, int height, int scale) {
  return {physical(width, scale), physical(height, scale)};
}

PhysicalPosition position_of(int x, int y, int scale) { return {physical(x, scale), physical(y, scale)}; }

MonitorFacts monitor_facts(GdkMonitor* monitor) {
  MonitorFacts m;
  const char* model = gdk_monitor_get_model(monitor);
  // GDK returns null for a monitor whose model is unknown, and a `std::string` must not be
  // assigned from null.
  if (model) m.name = model;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  m.position = position_of(geometry.x, geometry.y, scale);
  m.size = size_of(geometry.width, geometry.height, scale);
  m.work_position = position_of(work.x, work.y, scale);
  m.work_size = size_of(work.width, work.height, scale);
  m.scale_factor = scale;
  return m;
}

std::string current_theme() {
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  // `g_object_get` hands back a newly allocated copy of the theme name, which has to be freed
  // here, after its last use. The closing `nullptr` ends the variable argument list.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
               "gtk-theme-name", &name, nullptr);
  std::string theme = theme_from_settings(prefer_dark, name ? name : "");
  g_free(name);
  return theme;
}

}  // namespace

GtkWindow* GtkWindowSystem::window(const std::string& label) const {
  return label == label_ ? window_() : nullptr;
}

WebKitWebView* GtkWindowSystem::view(const std::string& label) const {
  return label == label_ ? view_() : nullptr;
}

std::vector<WindowFacts> GtkWindowSystem::windows() {
  GtkWindow* win = window(label_);
  if (!win) return {};
  GtkWidget* widget = GTK_WIDGET(win);
  const int scale = gtk_widget_get_scale_factor(widget);
  WindowFacts w;
  w.label = label_;
  const char* title = gtk_window_get_title(win);
  w.title = title ? title : "";
  int width = 0;
  int height = 0;
  gtk_window_get_size(win, &width, &height);
  w.inner_size = size_of(width, height, scale);
  // A fallback for a window that has no GDK window yet; the frame extents below replace it once
  // there is one.
  w.outer_size = w.inner_size;
  w.scale_factor = scale;
  w.focused = gtk_window_is_active(win);
  w.maximized = gtk_window_is_maximized(win);
  w.visible = gtk_widget_is_visible(widget);
  w.decorated = gtk_window_get_decorated(win);
  w.resizable = gtk_window_get_resizable(win);
  w.closable = gtk_window_get_deletable(win);
  // GTK has no separate switch: a window maximizes when it can be resized.
  w.maximizable = maximizable_ && w.resizable;
  w.minimizable = minimizable_;
  w.enabled = gtk_widget_get_sensitive(widget);
  w.theme = current_theme();
  // The GDK window exists only after the widget is realized. Before that, the state flags,
  // positions and monitor keep their default values.
  if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
    const GdkWindowState state = gdk_window_get_state(gdk);
    w.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
    w.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
    w.always_on_top = state & GDK_WINDOW_STATE_ABOVE;
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    w.inner_position = position_of(x, y, scale);
    GdkRectangle frame;
    // Frame extents include the window manager's title bar and borders, whereas the origin above
    // is that of the content.
    gdk_window_get_frame_extents(gdk, &frame);
    w.outer_position = position_of(frame.x, frame.y, scale);
    w.outer_size = size_of(frame.width, frame.height, scale);
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk)) {
      w.monitor = monitor_facts(monitor);
    }
  }
  return {w};
}

std::vector<WebviewFacts> GtkWindowSystem::webviews() {
  WebKitWebView* v = view(label_);
  if (!v) return {};
  GtkWidget* widget = GTK_WIDGET(v);
  const int scale = gtk_widget_get_scale_factor(widget);
  WebviewFacts facts;
  facts.label = label_;
  facts.window_label = label_;
  int x = 0;
  int y = 0;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  // Maps the view's top-left corner into its toplevel's coordinates. A view that is not inside a
  // window is its own toplevel, and its position stays 0,0.
  if (top != widget) gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
  facts.position = position_of(x, y, scale);
  facts.size = size_of(gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget), scale);
  return {facts};
}

std::vector<MonitorFacts> GtkWindowSystem::monitors() {
  GdkDisplay* display = gdk_display_get_default();
  std::vector<MonitorFacts> all;
  if (!display) return all;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) all.push_back(monitor_facts(monitor));
  }
  return all;
}

std::optional<MonitorFacts> GtkWindowSystem::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  // GDK may know no primary monitor even when monitors are connected, so an empty result does not
  // mean there is no screen.
  if (!monitor) return std::nullopt;
  return monitor_facts(monitor);
}

std::optional<PhysicalPosition> GtkWindowSystem::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The pointer is scaled by the monitor beneath it, the same factor `monitor_facts` applies to
  // that monitor, so the two can be compared. Without a monitor the scale is 1.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  return position_of(x, y, monitor ? gdk_monitor_get_scale_factor(monitor) : 1);
}

// The result tells whether the window was found, not whether it changed: a window that may not be
// maximized still gives true. Restoring is not subject to that check, so a maximized window can
// always be asked to shrink back.
bool GtkWindowSystem::toggle_maximize(const std::string& label) {
  GtkWindow* win = window(label);
  if (!win) return false;
  if (gtk_window_is_maximized(win)) {
    gtk_window_unmaximize(win);
  } else if (maximizable_ && gtk_window_get_resizable(win)) {
    gtk_window_maximize(win);
  }
  return true;
}

bool GtkWindowSystem::toggle_devtools(const std::string& label) {
  WebKitWebView* v = view(label);
  if (!v) return false;
  // Developer tools exist only in builds that enable them; elsewhere this does nothing.
  if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(v))) return true;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(v);
  // An inspector in a separate window is not attached but does have a web view, so both checks are
  // needed to recognize an open one.
  if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return true;
}

}  // namespace tolvane_lib::shell
