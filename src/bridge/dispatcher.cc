/*
 * Looks up a call's row by name and runs it, inside the call for a main-thread row or on a new
 * task for the others. Both public entry points share start and differ only in the bulk flag,
 * which reaches the row through its Context. Each run goes through run_guarded, which lets only
 * the first answer through and turns an exception from the row into a failed reply.
 */
#include "bridge/dispatcher.h"

#include <atomic>
#include <exception>
#include <utility>

#include "bridge/reply_encoding.h"
#include "core/app_error.h"

namespace tolvane_lib::commands {

static void run_guarded(const CommandSpec& spec, const Context& ctx, nlohmann::json args,
                        ReplyHandle reply) {
  // A body that throws is a bug; the call must still settle instead of hanging the page.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto shared_reply = std::make_shared<ReplyHandle>(std::move(reply));
  // The flag and the reply sit behind shared pointers because a gated row keeps a copy of this
  // wrapper and answers after run_guarded has returned.
  ReplyHandle once = [answered, shared_reply](Reply r) {
    if (!answered->exchange(true)) (*shared_reply)(std::move(r));
  };
  auto fail = [&](const char* what) {
    if (answered->exchange(true)) return;
    (*shared_reply)(Reply{false, into_ipc_error(AppError::unexpected(
                                     std::string("command ") + spec.name + " failed: " + what))});
  };
  try {
    spec.run(ctx, std::move(args), once);
  } catch (const std::exception& e) {
    fail(e.what());
  } catch (...) {
    fail("unknown exception");
  }
}

Dispatcher::Dispatcher(std::vector<CommandSpec> table, runtime::Runtime& rt, AppHandle* app)
    : table_(std::make_shared<const std::vector<CommandSpec>>(std::move(table))),
      rt_(rt.handle()),
      app_(app) {}

bool Dispatcher::dispatch(const std::string& name, nlohmann::json args, ReplyHandle reply) {
  return start(name, std::move(args), std::move(reply), false);
}

bool Dispatcher::dispatch_bulk(const std::string& name, nlohmann::json args, ReplyHandle reply) {
  return start(name, std::move(args), std::move(reply), true);
}

bool Dispatcher::start(const std::string& name, nlohmann::json args, ReplyHandle reply, bool bulk) {
  std::size_t index = 0;
  while (index < table_->size() && (*table_)[index].name != name) ++index;
  // Leaves before the reply is used, so the caller still has to fail the call.
  if (index == table_->size()) return false;

  const CommandSpec& spec = (*table_)[index];
  if (!spec.reads_args) args = nullptr;  // dropped at once, never read
  if (spec.runs == Runs::Main) {
    run_guarded(spec, Context{spec.name, app_, rt_, bulk}, std::move(args), std::move(reply));
    return true;
  }
  // The task shares ownership of the table, so the row found by index stays alive even if the
  // Dispatcher goes first.
  rt_.spawn([table = table_, index, app = app_, rt = rt_, bulk, args = std::move(args),
             reply = std::move(reply)]() mutable {
    const CommandSpec& spec = (*table)[index];
    run_guarded(spec, Context{spec.name, app, rt, bulk}, std::move(args), std::move(reply));
  });
  return true;
}

std::string not_found_reply(const std::string& name) {
  return text_failure("Command " + name + " not found").body;
}

}  // namespace tolvane_lib::commands
