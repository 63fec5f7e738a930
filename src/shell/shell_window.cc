// The window "main" and its web view: the view's content manager and page hooks, the window's
// own keys and close button, and the first load.

#include <string>

#include "shell/editing_keys.h"
#include "shell/shell_impl.h"

namespace tolvane_lib::shell {

WebKitWebView* Shell::Impl::create_window(bool for_automation) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  connect_ipc(ucm);
  connect_link_clicks(ucm);

  auto* new_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                "user-content-manager", ucm,
                                                "is-controlled-by-automation", gboolean(for_automation),
                                                nullptr));
  g_object_unref(ucm);
#ifdef TOLVANE_DEV_SERVER
  WebKitSettings* settings = webkit_web_view_get_settings(new_view);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif

  connect_page_hooks(new_view);

  const WindowConfig& cfg = context->window;
  GtkWidget* win = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(win), cfg.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), cfg.width, cfg.height);
  gtk_window_set_resizable(GTK_WINDOW(win), cfg.resizable);
  gtk_window_set_decorated(GTK_WINDOW(win), cfg.decorated);
  gtk_window_set_deletable(GTK_WINDOW(win), cfg.closable);
  gtk_widget_set_name(win, cfg.label.c_str());
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(new_view));
  // WebKitGTK leaves undo and redo to the application: the usual keys run the page's own
  // editing commands in the focused text field. Handled before the window's shortcuts.
  g_signal_connect(win, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                     auto command = editing_command_for_key(event->keyval, event->state);
                     if (!command) return FALSE;
                     static_cast<Impl*>(self)->evaluate(editing_command_script(*command));
                     return TRUE;
                   }),
                   this);
  // The title bar's close button and the window manager's close shortcut.
  g_signal_connect(win, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<Impl*>(self)->request_close(false);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     impl->channels.page_changed();
                     impl->view = nullptr;
                     impl->window = nullptr;
                   }),
                   this);

  window = win;
  view = new_view;
  channels.page_changed();
  if (cfg.visible) gtk_widget_show_all(win);
  if (cfg.focused) gtk_window_present(GTK_WINDOW(win));

  std::string url;
  if (!kDevOrigin.empty()) {
    url = std::string(kDevOrigin) + "/";
  } else {
    // "index.html" is the page at the origin's root, so the router sees "/".
    url = std::string(kAppOrigin) + "/" + (cfg.url == "index.html" ? "" : cfg.url);
  }
  webkit_web_view_load_uri(new_view, url.c_str());
  return new_view;
}

}  // namespace tolvane_lib::shell
