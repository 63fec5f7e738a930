#include "shell/shell.h"

#include <glib-unix.h>

#include <csignal>
#include <memory>
#include <utility>

#include "logging/logging.h"
#include "shell/app_plugin.h"
#include "shell/gtk_window_system.h"
#include "shell/identity.h"
#include "shell/path_plugin.h"
#include "shell/resources.h"
#include "shell/shell_impl.h"

namespace tolvane_lib::shell {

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

void Shell::Impl::present_window() {
  if (!window) return;
  logging::log(logging::Level::Info, kShellTarget, "started again: presenting the running window");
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
                     // One local page that never navigates to other sites: no back-forward cache,
                     // which would keep the editor's whole page alive behind the repository list
                     // (loaded as a new page), and no memory cache of its resources.
                     webkit_web_context_set_cache_model(impl->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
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
    logging::log(logging::Level::Info, kShellTarget, "already running for this user: its window was brought forward");
  }
  return status;
}

void Shell::quit() {
  if (impl_->app) g_application_quit(G_APPLICATION(impl_->app));
}

}  // namespace tolvane_lib::shell
