#include "shell/webkit_page_memory.h"

#include <memory>
#include <string>

#include "logging/logging.h"
#include "shell/page_memory_message.h"

namespace tolvane_lib::shell {

namespace {

constexpr std::string_view kTarget = "tolvane_lib::shell::page_memory";

}  // namespace

void WebKitPageMemory::collect_garbage() {
  WebKitWebView* view = view_();
  if (!view) return;
  webkit_web_view_send_message_to_page(view, webkit_user_message_new(kCollectGarbageMessage, nullptr), nullptr,
                                       nullptr, nullptr);
  // The page process handles its messages in order, so a script sent now answers once the
  // request is handled: the time until then is how long the page was held by the collection
  // and the release of the freed memory, which run at once.
  auto* started = new gint64(g_get_monotonic_time());
  webkit_web_view_evaluate_javascript(
      view, "0", -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<gint64> started(static_cast<gint64*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        const gint64 held_ms = (g_get_monotonic_time() - *started) / 1000;
        logging::log(logging::Level::Info, kTarget, "asked the page to collect its garbage after it left a repository",
                     {{"held_ms", std::to_string(held_ms)}});
      },
      started);
}

void WebKitPageMemory::after(unsigned ms, std::function<void()> fn) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string web_extensions_directory() {
  char* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (!exe) return {};
  char* bin = g_path_get_dirname(exe);
  char* beside = g_build_filename(bin, "web-extensions", nullptr);
  char* installed = g_build_filename(bin, "..", TOLVANE_WEB_EXTENSIONS_FROM_PREFIX, nullptr);
  std::string directory = g_file_test(beside, G_FILE_TEST_IS_DIR) ? beside : installed;
  g_free(installed);
  g_free(beside);
  g_free(bin);
  g_free(exe);
  return directory;
}

}  // namespace tolvane_lib::shell
