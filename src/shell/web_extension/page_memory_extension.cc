// Loaded into WebKit's page process: collects the page's script garbage when the shell asks
// (WebKitGTK's public interface offers no such call from the application's side).
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include "shell/page_memory_message.h"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer) {
                     g_signal_connect(page, "user-message-received",
                                      G_CALLBACK(+[](WebKitWebPage* p, WebKitUserMessage* message, gpointer) -> gboolean {
                                        if (g_strcmp0(webkit_user_message_get_name(message),
                                                      tolvane_lib::shell::kCollectGarbageMessage) != 0) {
                                          return FALSE;
                                        }
                                        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                                        JSGlobalContextRef context =
                                            webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(p));
                                        G_GNUC_END_IGNORE_DEPRECATIONS
                                        // Tells the engine the page let go of a large graph: it runs a
                                        // full collection shortly, on its own thread's timer.
                                        if (context) JSGarbageCollect(context);
                                        return TRUE;
                                      }),
                                      nullptr);
                   }),
                   nullptr);
}
