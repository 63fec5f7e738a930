// Loaded into WebKit's page process: when the shell asks, collects the page's script garbage and
// gives the freed memory back to the system (WebKitGTK's public interface offers no such call
// from the application's side).
#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include "shell/page_memory_message.h"

namespace {

using CollectFn = void (*)(JSContextRef);
using ReleaseFn = void (*)();

// The engine's public JSGarbageCollect only hints that a large graph was let go: it schedules a
// collection by the engine's own estimate of what it would free, and after a page let go of most
// of its heap that estimate can put it off for minutes (its log shows none). The engine also
// exports a full collection that runs and sweeps at once; it is not in its public headers, so it
// is looked up, and the hint stays the fallback should an engine version drop it.
CollectFn full_collection() {
  static const CollectFn fn = [] {
    void* symbol = dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging");
    return symbol ? reinterpret_cast<CollectFn>(symbol) : &JSGarbageCollect;
  }();
  return fn;
}

// Then the engine's own answer to critical memory pressure in this process, which it otherwise
// gives only when the process nears a limit: it drops its caches (fonts, glyphs, decoded
// resources, compiled code) and hands the free memory of its allocator back to the system. Where
// the engine doesn't export it, only the allocator's free memory goes back. Then what the C
// allocator holds free.
void release_free_memory() {
  using Singleton = void* (*)();
  // MemoryPressureHandler::releaseMemory(Critical, Synchronous): both enums hold a bool.
  using Release = void (*)(void*, bool, bool);
  static const auto singleton = reinterpret_cast<Singleton>(dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler9singletonEv"));
  static const auto release = reinterpret_cast<Release>(
      dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE"));
  static const auto fast_malloc = reinterpret_cast<ReleaseFn>(dlsym(RTLD_DEFAULT, "_ZN3WTF27releaseFastMallocFreeMemoryEv"));
  if (singleton && release) {
    release(singleton(), true, true);
  } else if (fast_malloc) {
    fast_malloc();
  }
  malloc_trim(0);
}

}  // namespace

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
                                        if (context) full_collection()(context);
                                        release_free_memory();
                                        return TRUE;
                                      }),
                                      nullptr);
                   }),
                   nullptr);
}
