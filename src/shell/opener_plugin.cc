/*
 * Answers the page's request to open a URL: the plugin checks the arguments, open_in_browser
 * applies the URL policy, and the launcher starts the default application. The outcome travels
 * back through the Done callback into the reply.
 */
#include "shell/opener_plugin.h"

#include <gio/gio.h>

#include "shell/ipc_router.h"
#include "shell/url_policy.h"

namespace tolvane_lib::shell {

void GioUriLauncher::launch(const std::string& url, Done done) {
  // GIO's callback carries a single raw pointer, so the callback is kept on the heap until the
  // unique_ptr below frees it.
  auto* pending = new Done(std::move(done));
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> finish(static_cast<Done*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          (*finish)(Unit{});
          return;
        }
        // Copied before g_clear_error frees the text.
        std::string message = error ? error->message : "no application could open the URL";
        g_clear_error(&error);
        (*finish)(unexpected(std::move(message)));
      },
      pending);
}

void open_in_browser(UriLauncher& launcher, const std::string& url, UriLauncher::Done done) {
  auto allowed = url_policy::check_browser_url(url);
  if (!allowed) {
    done(unexpected(std::move(allowed).error()));
    return;
  }
  launcher.launch(url, std::move(done));
}

void OpenerPlugin::handle(const std::string& command, const nlohmann::json& args, ReplyHandle reply) {
  if (command != "open") {
    reply(text_failure("Command plugin:opener|" + command + " not found"));
    return;
  }
  auto url = args.find("url");
  // On a non-object such as an array, find returns end(), so it is refused here too.
  if (url == args.end() || !url->is_string()) {
    reply(text_failure("invalid args `url` for command `open`: expected a string"));
    return;
  }
  // Holds its own copy of reply, because the result can arrive after handle has returned.
  open_in_browser(*launcher_, url->get<std::string>(), [reply](Expected<Unit, std::string> result) {
    if (result) {
      reply(Reply{true, "null"});
    } else {
      reply(text_failure("Cannot open URL: " + result.error()));
    }
  });
}

}  // namespace tolvane_lib::shell
