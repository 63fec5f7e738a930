// What the view reports of its page: navigations, loads and route changes, the page's process
// ending, and closing (the page keeps what was typed before the window goes).

#include <memory>
#include <string>

#include "logging/logging.h"
#include "shell/opener_plugin.h"
#include "shell/shell_impl.h"

namespace tolvane_lib::shell {

namespace {

// Closing asks the page to keep what the user typed and waits for its answer this long at most,
// so a page that hangs never keeps the window open.
constexpr guint kCloseGraceMs = 3000;
// The page's answer to a close: a promise that settles once the focused cell's text is a draft
// and the settings store has written everything asked of it.
constexpr const char kBeforeCloseCall[] =
    "const prepare = window.__TOLVANE_BEFORE_CLOSE__; if (typeof prepare === 'function') await prepare(); return null;";

PageEnd page_end_of(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return PageEnd::Crashed;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return PageEnd::ExceededMemoryLimit;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return PageEnd::TerminatedByApi;
  }
  return PageEnd::Crashed;
}

}  // namespace

void Shell::Impl::connect_link_clicks(WebKitUserContentManager* ucm) {
  // The top frame's link clicks, reported from a world of their own that no page script reaches.
  g_signal_connect(ucm, (std::string("script-message-received::") + kLinkClickHandlerName).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
                     JSCValue* value = webkit_javascript_result_get_js_value(result);
                     if (!jsc_value_is_string(value)) return;
                     char* href = jsc_value_to_string(value);
                     static_cast<Impl*>(self)->link_clicks.clicked(href, g_get_monotonic_time());
                     g_free(href);
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler_in_world(ucm, kLinkClickHandlerName, kLinkClickWorld);
  WebKitUserScript* clicks = webkit_user_script_new_for_world(
      kLinkClickScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kLinkClickWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, clicks);
  webkit_user_script_unref(clicks);
}

void Shell::Impl::connect_page_hooks(WebKitWebView* new_view) {
  g_signal_connect(new_view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                         type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       return FALSE;
                     }
                     WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     std::string target = uri ? uri : "";
                     NavigationDecision d = decide_navigation(target, kDevOrigin);
                     if (d == NavigationDecision::OpenInBrowser) {
                       NavigationAction facts;
                       facts.uri = target;
                       facts.link_click =
                           webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
                       facts.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
                       if (!may_open_in_browser(facts, static_cast<Impl*>(self)->link_clicks, g_get_monotonic_time())) {
                         d = NavigationDecision::Refuse;
                       }
                     }
                     // New windows are never opened: the application has exactly one.
                     if (d == NavigationDecision::Load && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                       return FALSE;
                     }
                     webkit_policy_decision_ignore(decision);
                     if (d == NavigationDecision::OpenInBrowser) {
                       static GioUriLauncher launcher;
                       open_in_browser(launcher, target, [target](Expected<Unit, std::string> r) {
                         if (!r) {
                           logging::log(logging::Level::Warn, kShellTarget, "cannot open URL in the browser",
                                        {{"url", target}, {"error", r.error()}});
                         }
                       });
                     } else if (d == NavigationDecision::Refuse) {
                       logging::log(logging::Level::Debug, kShellTarget, "navigation refused", {{"url", target}});
                     }
                     return TRUE;
                   }),
                   this);
  g_signal_connect(new_view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     if (event == WEBKIT_LOAD_COMMITTED && v == impl->view) impl->channels.page_changed();
                   }),
                   this);
  // The page's own route changes move the address too.
  g_signal_connect(new_view, "notify::uri", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     const char* uri = webkit_web_view_get_uri(v);
                     if (v == impl->view && uri) impl->release_after_leaving.address_changed(uri);
                   }),
                   this);
  g_signal_connect(new_view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer self) {
                     static_cast<Impl*>(self)->page_process_ended(v, reason);
                   }),
                   this);
  // window.close() and the driver's "close window" arrive here.
  g_signal_connect(new_view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     if (v == impl->view) return impl->request_close(false);
                     gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(v)));
                   }),
                   this);
}

void Shell::Impl::page_process_ended(WebKitWebView* v, WebKitWebProcessTerminationReason reason) {
  const PageEnd end = page_end_of(reason);
  const bool current = v == view;
  // The drafts live in the store, so loading the page again gives the user the interface back;
  // a window that is closing is not brought back.
  const bool reload = current && !closing && page_recovery.reload_after(end, g_get_monotonic_time());
  const char* uri = webkit_web_view_get_uri(v);
  logging::log(logging::Level::Error, kShellTarget, "the page's process ended",
               {{"reason", std::string(page_end_name(end))},
                {"uri", uri ? uri : ""},
                {"reload", reload ? "yes" : "no"}});
  if (!current) return;
  channels.page_changed();
  if (reload) webkit_web_view_reload(v);
}

namespace {

struct CloseTicket {
  Shell::Impl* impl;
  uint64_t generation;
};

}  // namespace

void Shell::Impl::request_close(bool quit) {
  quit_after_close = quit_after_close || quit;
  if (closing) return;
  if (!view || !window) {
    if (quit_after_close && this->app) g_application_quit(G_APPLICATION(this->app));
    return;
  }
  closing = true;
  const uint64_t generation = ++close_generation;
  logging::log(logging::Level::Info, kShellTarget, "closing: asking the page to keep what was typed");
  webkit_web_view_call_async_javascript_function(
      view, kBeforeCloseCall, -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<CloseTicket> ticket(static_cast<CloseTicket*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) g_object_unref(value);
        if (error) {
          logging::log(logging::Level::Warn, kShellTarget, "the page could not prepare for closing",
                       {{"error", error->message}});
          g_error_free(error);
        }
        ticket->impl->finish_close(ticket->generation);
      },
      new CloseTicket{this, generation});
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kCloseGraceMs,
      +[](gpointer data) -> gboolean {
        auto* ticket = static_cast<CloseTicket*>(data);
        if (ticket->impl->closing && ticket->impl->close_generation == ticket->generation) {
          logging::log(logging::Level::Warn, kShellTarget, "the page did not answer in time; closing anyway");
        }
        ticket->impl->finish_close(ticket->generation);
        return G_SOURCE_REMOVE;
      },
      new CloseTicket{this, generation}, +[](gpointer data) { delete static_cast<CloseTicket*>(data); });
}

void Shell::Impl::finish_close(uint64_t generation) {
  if (!closing || generation != close_generation) return;
  closing = false;
  if (window) gtk_widget_destroy(window);
  // Without a window the application ends; one the driver started is held, so it quits here.
  if ((quit_after_close || automation) && app) g_application_quit(G_APPLICATION(app));
}

}  // namespace tolvane_lib::shell
