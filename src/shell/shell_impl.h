#pragma once

// The shell's state, shared by the files that wire it: shell.cc (the application and its
// start), shell_window.cc (the window and its view), shell_ipc.cc (calls from the page to the
// router), shell_scheme.cc (the "app" scheme: the interface's files and the bulk path) and
// shell_page.cc (what the view reports of its page: navigation, loads, its process ending,
// closing).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/channels.h"
#include "shell/context.h"
#include "shell/event_plugin.h"
#include "shell/ipc_router.h"
#include "shell/navigation.h"
#include "shell/page_memory.h"
#include "shell/page_recovery.h"
#include "shell/plugin.h"
#include "shell/shell.h"
#include "shell/shell_app_handle.h"
#include "shell/webkit_page_memory.h"

namespace tolvane_lib::shell {

inline constexpr std::string_view kShellTarget = "tolvane_lib::shell";

#ifdef TOLVANE_DEV_SERVER
inline constexpr std::string_view kDevOrigin = kDevServerOrigin;
#else
inline constexpr std::string_view kDevOrigin = {};
#endif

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
  PageRecovery page_recovery;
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

  // shell.cc
  void on_startup();
  void present_window();
  // shell_window.cc
  WebKitWebView* create_window(bool for_automation);
  // shell_ipc.cc: the IPC handler and scripts on the view's content manager.
  void connect_ipc(WebKitUserContentManager* ucm);
  void handle_message(JSCValue* message, WebKitScriptMessageReply* reply);
  // shell_scheme.cc
  void serve_request(WebKitURISchemeRequest* request);
  void serve_bulk(WebKitURISchemeRequest* request, std::string path);
  // shell_page.cc: the top frame's link-click reports, then the view's page hooks.
  void connect_link_clicks(WebKitUserContentManager* ucm);
  void connect_page_hooks(WebKitWebView* new_view);
  void page_process_ended(WebKitWebView* v, WebKitWebProcessTerminationReason reason);
  void request_close(bool quit);
  void finish_close(uint64_t generation);
};

}  // namespace tolvane_lib::shell
