#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "shell/channels.h"
#include "shell/context.h"
#include "shell/event_plugin.h"
#include "shell/ipc_router.h"
#include "shell/navigation.h"
#include "shell/plugin.h"
#include "shell/shell_app_handle.h"

namespace tolvane_lib::shell {

/// The window shell: one GTK application with the window "main" whose web view shows the
/// embedded interface over the "app" scheme and carries IPC calls. Configure it, build it
/// from a context, then run its event loop on the main thread.
class Shell {
 public:
  Shell();
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  /// Adds a plugin; calls "plugin:<its name>|…" reach it after the permission check.
  void register_plugin(std::shared_ptr<Plugin> plugin);
  /// Sets the handler of the program's own commands.
  void set_command_handler(IpcRouter::CommandHandler handler);
  /// Sets the handler of the program's commands called over the bulk path (shell/bulk.h).
  void set_bulk_command_handler(IpcRouter::CommandHandler handler);
  /// Sets work done on the main thread when this process becomes the running instance, before
  /// any window; a start that hands over to a running instance never does it.
  void set_startup_work(std::function<void()> work);
  /// Adds a script injected into the page after the IPC script (measurements only).
  void add_user_script(std::string source);

  /// The handle the commands receive; valid for the shell's lifetime.
  AppHandle& app_handle();
  /// The events that the page's listeners receive.
  EventBus& events();

  /// Creates the application from `context` (the built-in plugins are added here); fails when
  /// the display cannot be opened.
  Expected<Unit, std::string> build(AppContext context);
  /// Runs the event loop until the application quits; returns its exit status. When the
  /// program already runs for this user, brings that window forward instead and returns 0.
  int run();
  /// Ends the event loop (main thread).
  void quit();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

/// Runs `fn` on the main thread later, in posting order; callable from any thread.
void post_to_main(std::function<void()> fn);

}  // namespace tolvane_lib::shell
