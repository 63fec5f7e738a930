// Calls from the page to the router: messages to the "tolvane" handler, each answered once
// through its reply, on the main thread.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/free_memory.h"
#include "shell/ipc_script.h"
#include "shell/shell_impl.h"

namespace tolvane_lib::shell {

namespace {

// The pending reply of one call; released on the main thread whatever thread drops it.
struct PendingReply {
  // Both pointers are strong references taken in the constructor, so the call can still be
  // answered after the signal handler has returned.
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  std::atomic<bool> answered{false};

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    WebKitScriptMessageReply* r = reply;
    JSCContext* c = js;
    // The pointers are copied into locals because the posted task runs after this object is gone;
    // capturing this would leave it reading freed memory.
    post_to_main([r, c] {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
};

}  // namespace

void Shell::Impl::connect_ipc(WebKitUserContentManager* ucm) {
  // Connected before the handler name is registered, so no message can arrive while nothing
  // listens.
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
}

void Shell::Impl::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  // Stays null for a message that is not a string; the reply is still wrapped below, so that call
  // gets an error instead of no answer.
  char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  ReplyHandle answer = [pending](Reply r) {
    // The exchange is atomic, so of two racing callers one reads false and goes on, while the
    // other reads true and returns.
    if (pending->answered.exchange(true)) return;  // exactly once, whatever the caller does
    // The task holds its own share of pending, which keeps the reply and context alive until the
    // main thread has used them.
    post_to_main([pending, r = std::move(r)]() mutable {
      if (r.ok) {
        JSCValue* v = jsc_value_new_string(pending->js, r.body.c_str());
        webkit_script_message_reply_return_value(pending->reply, v);
        g_object_unref(v);
      } else {
        webkit_script_message_reply_return_error_message(pending->reply, r.body.c_str());
      }
      if (r.body.size() >= free_memory::kGiveBackFrom) {
        // Swapping with an empty string releases the buffer itself, where clear() would keep its
        // capacity and leave little to give back.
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
  // The view points into text, which is freed right after this call, so it must not be kept beyond
  // it.
  router->handle_message(message_text, std::move(answer));
  g_free(text);
}

}  // namespace tolvane_lib::shell
