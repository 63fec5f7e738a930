#include "shell/run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ai/gemini.h"
#include "bridge/command_table.h"
#include "bridge/dispatcher.h"
#include "base/free_memory.h"
#include "core/kv_store.h"
#include "git/tip_dates.h"
#include "logging/logging.h"
#include "repos/clones.h"
#include "base/process.h"
#include "base/runtime.h"
#include "shell/context.h"
#include "shell/dialog_plugin.h"
#include "shell/opener_plugin.h"
#include "shell/page_painting.h"
#include "shell/shell.h"
#include "shell/store_plugin.h"

namespace tolvane_lib {

namespace {
constexpr int kStartupFailed = 101;
}

int run() {
  free_memory::configure();  // before any thread allocates
  shell::paint_page_on_processor();  // before any thread reads the environment
  process::ignore_sigpipe();
  logging::LoggingGuard log_guard = logging::init();
  // The Gemini host and CA settings are read once, here, so a bad value is reported at start.
  ai::gemini::endpoint();

  shell::Shell app;
  app.register_plugin(std::make_shared<shell::StorePlugin>());
  app.register_plugin(std::make_shared<shell::DialogPlugin>());
  app.register_plugin(std::make_shared<shell::OpenerPlugin>());

  auto dispatcher = std::make_shared<commands::Dispatcher>(commands::command_table(),
                                                           runtime::Runtime::shared(), &app.app_handle());
  // The same rows answer calls over the script-message reply and over the bulk path.
  auto handler = [dispatcher](bool bulk) {
    return [dispatcher, bulk](const std::string& name, nlohmann::json args, ReplyHandle reply) {
      bool found = bulk ? dispatcher->dispatch_bulk(name, std::move(args), reply)
                        : dispatcher->dispatch(name, std::move(args), reply);
      if (!found) reply(Reply{false, commands::not_found_reply(name)});
    };
  };
  app.set_command_handler(handler(false));
  app.set_bulk_command_handler(handler(true));
  // Clones that the last run did not finish left their staging folders; nothing clones yet.
  app.set_startup_work([&app] {
    if (auto dir = app.app_handle().app_data_dir()) clones::remove_clone_leftovers(*dir);
  });
  // Tips dated in an earlier run are not dated again: the overview of a repository with
  // thousands of branches opens at the speed of its ref listing.
  if (auto dir = app.app_handle().app_data_dir()) {
    branches::TipDateCache::shared().keep_in(std::make_unique<branches::TipDateFileOnDisk>(*dir / branches::kTipDatesFile));
    branches::TipDateCache::shared().load_in_background();
  }

  auto context = shell::assemble_context_on_thread(shell::kContextStackBytes, &shell::assemble_context);
  if (!context) {
    const shell::ContextThreadError& e = context.error();
    if (e.kind == shell::ContextThreadError::Kind::Spawn) {
      std::fprintf(stderr, "thread 'main' failed: %s\n", e.message.c_str());
      return kStartupFailed;  // the guard is released on the way out, so queued lines are written
    }
    std::fprintf(stderr, "thread 'gen-context' failed: %s\n", e.message.c_str());
    std::fprintf(stderr, "failed to create the generated application context\n");
    std::fflush(stderr);
    std::_Exit(kStartupFailed);
  }

  if (auto built = app.build(std::move(context).value()); !built) {
    std::fprintf(stderr, "thread 'main' failed: error while running the tolvane application: %s\n",
                 built.error().c_str());
    return kStartupFailed;
  }

  int status = app.run();
  // gh runs in a session of its own and would clone on unseen: running clones are stopped and
  // their staging folders deleted.
  (void)clones::stop_running_clones(std::chrono::seconds(5));
  // Commands still in flight on the runtime are not waited for. Two things are finished so that
  // nothing already accepted is lost: settings changes still waiting for their autosave, and
  // log lines still queued for the file.
  if (auto dir = app.app_handle().app_data_dir()) {
    if (auto settings = KvStoreRegistry::global().find(*dir / kSettingsStoreFile)) (void)settings->save();
  }
  { logging::LoggingGuard flushed = std::move(log_guard); }
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tolvane_lib
