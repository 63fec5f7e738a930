#include "shell/shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <memory>

#include <atomic>
#include <utility>
#include <vector>

#include "base/free_memory.h"
#include "logging/logging.h"
#include "shell/app_plugin.h"
#include "shell/bulk.h"
#include "shell/editing_keys.h"
#include "shell/gtk_window_system.h"
#include "shell/identity.h"
#include "shell/ipc_script.h"
#include "shell/navigation.h"
#include "shell/opener_plugin.h"
#include "shell/page_memory.h"
#include "shell/path_plugin.h"
#include "shell/resources.h"
#include "shell/serve.h"
#include "shell/webkit_page_memory.h"

namespace tolvane_lib::shell {

namespace {

constexpr std::string_view kTarget = "tolvane_lib::shell";

// Closing asks the page to keep what the user typed and waits for its answer this long at most,
// so a page that hangs never keeps the window open.
constexpr guint kCloseGraceMs = 3000;
// The page's answer to a close: a promise that settles once the focused cell's text is a draft
// and the settings store has written everything asked of it.
constexpr const char kBeforeCloseCall[] =
    "const prepare = window.__TOLVANE_BEFORE_CLOSE__; if (typeof prepare === 'function') await prepare(); return null;";

#ifdef TOLVANE_DEV_SERVER
constexpr std::string_view kDevOrigin = kDevServerOrigin;
#else
constexpr std::string_view kDevOrigin = {};
#endif

// The pending reply of one call; released on the main thread whatever thread drops it.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  std::atomic<bool> answered{false};

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    WebKitScriptMessageReply* r = reply;
    JSCContext* c = js;
    post_to_main([r, c] {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
};

}  // namespace

void post_to_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  // An idle source at default priority: FIFO with other posts, from any thread, never inline.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      boxed, +[](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

struct Shell::Impl : ScriptTarget {
  Impl() : channels(*this), handle(channels) {}

  void post(std::function<void()> fn) override { post_to_main(std::move(fn)); }
  void evaluate(const std::string& script) override {
    if (!view) return;
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  ChannelRegistry channels;
  ShellAppHandle handle;
  EventBus events;
  std::vector<std::shared_ptr<Plugin>> plugins;
  IpcRouter::CommandHandler commands;
  IpcRouter::CommandHandler bulk_commands;
  std::vector<std::string> user_scripts;
  std::unique_ptr<IpcRouter> router;
  std::optional<AppContext> context;
  bool automation = false;
  bool started_up = false;
  std::function<void()> startup_work;
  LinkClicks link_clicks;
  // A close under way: the page has been asked, the window goes when it answers or time is up.
  uint64_t close_generation = 0;
  bool closing = false;
  bool quit_after_close = false;

  GtkApplication* app = nullptr;
  WebKitWebContext* web_context = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitPageMemory page_memory{[this] { return view; }};
  ReleaseAfterLeaving release_after_leaving{page_memory};

  WebKitWebView* create_window(bool for_automation);
  void present_window();
  void serve_request(WebKitURISchemeRequest* request);
  void serve_bulk(WebKitURISchemeRequest* request, std::string path);
  void handle_message(JSCValue* message, WebKitScriptMessageReply* reply);
  void on_startup();
  void request_close(bool quit);
  void finish_close(uint64_t generation);
};

namespace {

/// Answers `request` with `bytes` (main thread); the stream owns the bytes from here on.
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    std::string bytes, const char* cache_control, const char* allow_origin = nullptr,
                    const std::vector<std::pair<std::string, std::string>>& extra_headers = {}) {
  auto* owned = new std::string(std::move(bytes));
  const auto size = static_cast<gint64>(owned->size());
  GInputStream* stream = g_memory_input_stream_new_from_data(owned->data(), static_cast<gssize>(size), nullptr);
  g_object_set_data_full(G_OBJECT(stream), "tolvane-bytes", owned,
                         +[](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), soup_status_get_phrase(status));
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // fetch() only sees the content type and length when they are among the explicit headers too.
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
  soup_message_headers_append(headers, "Cache-Control", cache_control);
  if (allow_origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin);
  for (const auto& [name, value] : extra_headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

/// The whole request body (the page sends only short JSON texts).
std::string request_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) return body;
  char chunk[16384];
  for (;;) {
    gssize n = g_input_stream_read(in, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.append(chunk, static_cast<size_t>(n));
  }
  g_object_unref(in);
  return body;
}

}  // namespace

void Shell::Impl::serve_request(WebKitURISchemeRequest* request) {
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path ? raw_path : "";
  if (path.starts_with(kBulkPathPrefix)) return serve_bulk(request, std::move(path));
  auto served = serve(path, context->assets);
  if (!served) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  if (served->fallback) {
    logging::log(logging::Level::Debug, kTarget, "asset not found, serving index.html",
                 {{"path", path}});
  }
  finish_request(request, 200, served->content_type, std::move(served->bytes), "no-cache");
}

void Shell::Impl::serve_bulk(WebKitURISchemeRequest* request, std::string path) {
  BulkRequest bulk;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  bulk.method = method ? method : "GET";
  bulk.path = std::move(path);
  bool framed = false;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* origin = soup_message_headers_get_one(headers, "Origin")) bulk.origin = origin;
    const char* accepted = soup_message_headers_get_one(headers, std::string(kAcceptEncodingHeader).c_str());
    bulk.accepts_gzip = accepted && std::string_view(accepted) == "gzip";
    const char* type = soup_message_headers_get_one(headers, "Content-Type");
    framed = type && std::string_view(type) == kFrameContentType;
  }
  // A frame is read by the bulk handler, straight into its texts, once the request passed its
  // checks; the body is in memory already, so the reads do not wait.
  GInputStream* frame = framed ? webkit_uri_scheme_request_get_http_body(request) : nullptr;
  if (frame) {
    bulk.frame = [frame](char* out, size_t size) -> size_t {
      gssize n = g_input_stream_read(frame, out, size, nullptr, nullptr);
      return n > 0 ? static_cast<size_t>(n) : 0;
    };
  } else if (!framed) {
    bulk.body = request_body(request);
  }
  // The page posts to the bulk origin, not its own (so that it names its origin), and reads
  // the answer through CORS; so does the development page.
  const char* reader = nullptr;
  if (bulk.origin == std::string(kAppOrigin)) reader = kAppOrigin.data();
  if (!kDevOrigin.empty() && bulk.origin == std::string(kDevOrigin)) reader = kDevServerOrigin.data();
  auto commands = bulk_commands;
  if (!commands) {
    commands = [](const std::string& name, nlohmann::json, ReplyHandle reply) {
      reply(text_failure("Command " + name + " not found"));
    };
  }
  // Nothing tells us when the page aborts the fetch; finishing an aborted request is harmless.
  g_object_ref(request);
  std::vector<std::string_view> own_origins{kAppOrigin};
  if (!kDevOrigin.empty()) own_origins.push_back(kDevOrigin);
  handle_bulk_request(bulk, own_origins, commands, [request, reader](BulkResponse r) {
    post_to_main([request, reader, r = std::move(r)]() mutable {
      std::vector<std::pair<std::string, std::string>> extra;
      if (!r.content_encoding.empty()) {
        extra.emplace_back(kEncodingHeader, r.content_encoding);
        extra.emplace_back(kDecodedLengthHeader, std::to_string(r.decoded_length));
      }
      if (reader) {
        extra.emplace_back("Access-Control-Expose-Headers",
                           std::string(kEncodingHeader) + ", " + std::string(kDecodedLengthHeader));
      }
      const bool large = r.body.size() >= free_memory::kGiveBackFrom;
      finish_request(request, r.status, r.content_type, std::move(r.body), "no-store", reader, extra);
      g_object_unref(request);
      if (large) free_memory::give_back();
    });
  });
  if (frame) g_object_unref(frame);
}

void Shell::Impl::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  ReplyHandle answer = [pending](Reply r) {
    if (pending->answered.exchange(true)) return;  // exactly once, whatever the caller does
    post_to_main([pending, r = std::move(r)]() mutable {
      if (r.ok) {
        JSCValue* v = jsc_value_new_string(pending->js, r.body.c_str());
        webkit_script_message_reply_return_value(pending->reply, v);
        g_object_unref(v);
      } else {
        webkit_script_message_reply_return_error_message(pending->reply, r.body.c_str());
      }
      if (r.body.size() >= free_memory::kGiveBackFrom) {
        std::string().swap(r.body);
        free_memory::give_back();
      }
    });
  };
  if (!text) {
    answer(text_failure("malformed IPC message"));
    return;
  }
  std::string_view message_text(text);
  router->handle_message(message_text, std::move(answer));
  g_free(text);
}

WebKitWebView* Shell::Impl::create_window(bool for_automation) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-with-reply-received::tolvane",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                     static_cast<Impl*>(self)->handle_message(value, reply);
                     return TRUE;  // answered later
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kIpcHandlerName, nullptr);
  auto add_script = [ucm](const char* source) {
    WebKitUserScript* s = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, s);
    webkit_user_script_unref(s);
  };
  add_script(kIpcScript);
  for (const auto& s : user_scripts) add_script(s.c_str());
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
                           logging::log(logging::Level::Warn, kTarget, "cannot open URL in the browser",
                                        {{"url", target}, {"error", r.error()}});
                         }
                       });
                     } else if (d == NavigationDecision::Refuse) {
                       logging::log(logging::Level::Debug, kTarget, "navigation refused", {{"url", target}});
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
                   G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     if (v == impl->view) impl->channels.page_changed();
                   }),
                   this);
  // window.close() and the driver's "close window" arrive here.
  g_signal_connect(new_view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     if (v == impl->view) return impl->request_close(false);
                     gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(v)));
                   }),
                   this);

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
  logging::log(logging::Level::Info, kTarget, "closing: asking the page to keep what was typed");
  webkit_web_view_call_async_javascript_function(
      view, kBeforeCloseCall, -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<CloseTicket> ticket(static_cast<CloseTicket*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) g_object_unref(value);
        if (error) {
          logging::log(logging::Level::Warn, kTarget, "the page could not prepare for closing",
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
          logging::log(logging::Level::Warn, kTarget, "the page did not answer in time; closing anyway");
        }
        ticket->impl->finish_close(ticket->generation);
        return G_SOURCE_REMOVE;
      },
      new CloseTicket{this, generation}, +[](gpointer data) { delete static_cast<CloseTicket*>(data); });
}

void Shell::Impl::on_startup() {
  started_up = true;
  if (startup_work) startup_work();
  // Ctrl+Q quits, as in every desktop application, through the same close.
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                     static_cast<Impl*>(self)->request_close(true);
                   }),
                   this);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit));
  g_object_unref(quit);
  const char* accels[] = {"<Control>q", nullptr};
  gtk_application_set_accels_for_action(app, "app.quit", accels);
  // The session ending (or a plain kill) closes the same way.
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    g_unix_signal_add(
        signal,
        +[](gpointer self) -> gboolean {
          static_cast<Impl*>(self)->request_close(true);
          return G_SOURCE_CONTINUE;
        },
        this);
  }
}

void Shell::Impl::finish_close(uint64_t generation) {
  if (!closing || generation != close_generation) return;
  closing = false;
  if (window) gtk_widget_destroy(window);
  // Without a window the application ends; one the driver started is held, so it quits here.
  if ((quit_after_close || automation) && app) g_application_quit(G_APPLICATION(app));
}

void Shell::Impl::present_window() {
  if (!window) return;
  logging::log(logging::Level::Info, kTarget, "started again: presenting the running window");
  gtk_window_present(GTK_WINDOW(window));
}

Shell::Shell() : impl_(std::make_unique<Impl>()) {}

Shell::~Shell() {
  if (impl_->app) g_object_unref(impl_->app);
}

void Shell::register_plugin(std::shared_ptr<Plugin> plugin) { impl_->plugins.push_back(std::move(plugin)); }

void Shell::set_command_handler(IpcRouter::CommandHandler handler) { impl_->commands = std::move(handler); }

void Shell::set_bulk_command_handler(IpcRouter::CommandHandler handler) {
  impl_->bulk_commands = std::move(handler);
}

void Shell::set_startup_work(std::function<void()> work) { impl_->startup_work = std::move(work); }

void Shell::add_user_script(std::string source) { impl_->user_scripts.push_back(std::move(source)); }

AppHandle& Shell::app_handle() { return impl_->handle; }

EventBus& Shell::events() { return impl_->events; }

Expected<Unit, std::string> Shell::build(AppContext context) {
  Impl& s = *impl_;
  if (!gtk_init_check(nullptr, nullptr)) {
    return unexpected(std::string("cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)"));
  }
  // The window's class names the desktop entry, so the launcher groups the window under its icon
  // (set after the display is open, which sets a class of its own).
  gdk_set_program_class(context.identifier.c_str());
  s.context = std::move(context);
  s.automation = automation_requested(process_env());

  auto commands = s.commands;
  if (!commands) {
    commands = [](const std::string& name, nlohmann::json, ReplyHandle reply) {
      reply(text_failure("Command " + name + " not found"));
    };
  }
  s.router = std::make_unique<IpcRouter>(*s.context->permissions, std::move(commands),
                                         [&s](const nlohmann::json& args) { s.channels.register_refs(args); });
  // The program's plugins first, in registration order, then the shell's own.
  for (auto& p : s.plugins) s.router->add_plugin(p);
  s.router->add_plugin(std::make_shared<PathPlugin>());
  s.router->add_plugin(std::make_shared<EventPlugin>(s.events, [&s](uint32_t id) { return s.channels.channel(id); }));
  s.router->add_plugin(std::make_shared<ResourcesPlugin>());
  s.router->add_plugin(std::make_shared<AppPlugin>(*s.context));
  auto windows = std::make_shared<GtkWindowSystem>(
      s.context->window, [&s] { return s.window ? GTK_WINDOW(s.window) : nullptr; }, [&s] { return s.view; });
  s.router->add_plugin(std::make_shared<WindowPlugin>(windows));
  s.router->add_plugin(std::make_shared<WebviewPlugin>(windows));
  // Granted to the page, but with no use in the interface and no counterpart we need here.
  for (const char* name : {"image", "menu", "tray"}) s.router->add_plugin(std::make_shared<UnsupportedPlugin>(name));

  const auto& icon = s.context->icon_rgba;
  GBytes* icon_bytes = g_bytes_new_static(icon.data(), icon.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(icon_bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
  g_bytes_unref(icon_bytes);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
  g_set_application_name(s.context->product_name.c_str());

  // One instance per user: a later start activates the one that owns the identifier on the session
  // bus and exits. A process the web driver starts belongs to that driver's session alone.
  const GApplicationFlags flags = s.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
  s.app = gtk_application_new(s.context->identifier.c_str(), flags);
  g_signal_connect(s.app, "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<Impl*>(self)->on_startup();
                   }),
                   &s);
  g_signal_connect(s.app, "activate", G_CALLBACK(+[](GtkApplication*, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     // Activated again by another start of the program.
                     if (impl->web_context) return impl->present_window();
                     impl->web_context = webkit_web_context_get_default();
                     // Before the page process starts, which loads the extensions once.
                     webkit_web_context_set_web_extensions_directory(impl->web_context,
                                                                     web_extensions_directory().c_str());
                     webkit_web_context_register_uri_scheme(
                         impl->web_context, "app",
                         +[](WebKitURISchemeRequest* req, gpointer me) { static_cast<Impl*>(me)->serve_request(req); },
                         impl, nullptr);
                     WebKitSecurityManager* sm = webkit_web_context_get_security_manager(impl->web_context);
                     webkit_security_manager_register_uri_scheme_as_secure(sm, "app");
                     webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "app");
                     if (!impl->automation) {
                       impl->create_window(false);
                       return;
                     }
                     // Automation: the driver asks for the window through the session.
                     webkit_web_context_set_automation_allowed(impl->web_context, TRUE);
                     g_signal_connect(
                         impl->web_context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer me) {
                           auto* impl = static_cast<Impl*>(me);
                           WebKitApplicationInfo* info = webkit_application_info_new();
                           webkit_application_info_set_name(info, impl->context->product_name.c_str());
                           webkit_application_info_set_version(info, 0, 1, 0);
                           webkit_automation_session_set_application_info(session, info);
                           webkit_application_info_unref(info);
                           g_signal_connect(session, "create-web-view",
                                            G_CALLBACK(+[](WebKitAutomationSession*, gpointer me2) {
                                              return static_cast<Impl*>(me2)->create_window(true);
                                            }),
                                            me);
                         }),
                         impl);
                     // No window until the driver asks; the driver ends the process.
                     g_application_hold(G_APPLICATION(impl->app));
                   }),
                   &s);
  return Unit{};
}

int Shell::run() {
  // GApplication would reject options it does not know, and the program reads none.
  char name[] = "tolvane";
  char* argv[] = {name, nullptr};
  GApplication* app = G_APPLICATION(impl_->app);
  int status = g_application_run(app, 1, argv);
  // Only the instance that runs starts up; another start has handed over to it by now.
  if (!impl_->started_up && status == 0) {
    logging::log(logging::Level::Info, kTarget, "already running for this user: its window was brought forward");
  }
  return status;
}

void Shell::quit() {
  if (impl_->app) g_application_quit(G_APPLICATION(impl_->app));
}

}  // namespace tolvane_lib::shell
