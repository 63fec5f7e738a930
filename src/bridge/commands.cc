/*
 * Builds a command table and runs calls against it. Each row joins a command name, the decoders
 * for its arguments and a body. Dispatcher finds the row by name, runs a Main row directly on the
 * calling thread and spawns the others on the runtime. Both paths go through run_guarded, which
 * lets at most one reply out and turns an exception from the body into an error reply. Commands
 * that touch the local configuration share with_locked_settings, which opens the settings store
 * and holds its lock while they work.
 */
#include "bridge/commands.h"

#include <atomic>

#include "bridge/command_helpers.h"
#include "repos/env.h"
#include "config/formatter_config.h"
#include "git/git_status.h"
#include "config/languages.h"
#include "config/local_config.h"
#include "editor/locale_files.h"
#include "config/locales_discovery.h"
#include "logging/log_event.h"
#include "config/translations.h"

namespace tolvane_lib::commands {

// One object for the whole process, so the slots are shared even if several Dispatchers exist.
runtime::Semaphore BLOCKING_SLOTS(BLOCKING_SLOT_COUNT);

namespace detail {

// A null `what` stands for an exception that carries no text. It must be replaced before the
// concatenation, since appending a null pointer to a std::string is undefined behaviour.
AppError join_failed(const char* what) {
  return AppError::unexpected(std::string("background task join failed: ") +
                              (what ? what : "the job ended with an exception of unknown type"));
}

}  // namespace detail

// The body is a JSON string, so the text arrives quoted and escaped. The text may hold bytes that
// are not valid UTF-8, for example in a command name sent by the caller. The replace handler turns
// those into U+FFFD, where the default would throw while an error is being reported.
Reply text_failure(std::string_view text) {
  return Reply{false, nlohmann::json(std::string(text))
                          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

namespace {

/// Runs `work` with the shared settings store held locked, so its read-change-save sequence
/// cannot interleave with another writer's.
template <class Work>
auto with_locked_settings(const Context& ctx, Work work)
    -> std::invoke_result_t<Work, local_config::StoreOps&> {
  // The Dispatcher passes on its application pointer as it was given, null included, so this check
  // has to come before the dereference below. The work does not run in that case.
  if (ctx.app == nullptr) return unexpected(AppError::unexpected("no application handle"));
  return with_settings_store(*ctx.app, [&](std::shared_ptr<KvStore> store) {
    return store->with_lock([&](KvStore& locked) {
      // The adapter lives only as long as this lambda, inside the lock. Work must not keep the
      // StoreOps reference after it returns, or return anything that refers to it.
      local_config::KvStoreOps ops(locked);
      return work(static_cast<local_config::StoreOps&>(ops));
    });
  });
}

}  // namespace

std::vector<CommandSpec> command_table() {
  // In these rows the on_main and on_task bodies take the Context first and then the decoded
  // arguments, while the through_gate bodies take the arguments alone. Keep each tuple in the same
  // order as the body's parameters.
  std::vector<CommandSpec> table;
  table.push_back(on_main(
      "log_event",
      std::tuple{args::log_level("level"), args::text("message"), args::optional_json("fields")},
      [](const Context&, logging::Level level, std::string message,
         std::optional<nlohmann::json> fields) -> Result<Unit> {
        // The reply carries no value; the caller learns only that the call was handled.
        log_event(level, message, fields);
        return Unit{};
      }));

  // Translation project configuration.
  table.push_back(through_gate("read_translations_config", std::tuple{args::text("repoPath")},
                               [](std::string repo_path) {
                                 // The file reader is handed in as a function, so the logic behind
                                 // the command can also run against a different reader.
                                 return translations::read_translations_config_with(
                                     repo_path, translations::read_config_file);
                               }));
  table.push_back(through_gate(
      "write_translations_config",
      std::tuple{args::text("repoPath"), args::text("contents"), args::boolean("overwrite")},
      [](std::string repo_path, std::string contents, bool overwrite) {
        // The existence check and the writer are both passed in, so the code that receives
        // `overwrite` has everything it needs to decide in one place.
        return translations::write_translations_config_with(repo_path, contents, overwrite,
                                                            translations::path_exists,
                                                            translations::write_config_file);
      }));
  // Reading takes the lock as well, so it cannot fall between another locked writer's change and
  // its save.
  table.push_back(on_task("read_local_translations_config", std::tuple{args::text("repoPath")},
                          [](const Context& ctx, std::string repo_path) {
                            return with_locked_settings(ctx, [&](local_config::StoreOps& store) {
                              return local_config::read_local_translations_config_with(
                                  repo_path, local_config::canonicalize_repo_path, store);
                            });
                          }));
  table.push_back(on_task("write_local_translations_config",
                          std::tuple{args::text("repoPath"), args::text("raw")},
                          [](const Context& ctx, std::string repo_path, std::string raw) {
                            // The whole update runs inside one locked section. Splitting it into a
                            // locked read and a later locked write would let another writer's
                            // change in between be lost.
                            return with_locked_settings(ctx, [&](local_config::StoreOps& store) {
                              return local_config::write_local_translations_config_with(
                                  repo_path, raw, local_config::canonicalize_repo_path, store);
                            });
                          }));
  table.push_back(on_task("delete_local_translations_config", std::tuple{args::text("repoPath")},
                          [](const Context& ctx, std::string repo_path) {
                            // Deleting also rewrites shared settings, so it needs the same lock as
                            // writing. It uses the same path canonicalizer as the read and write
                            // commands, so that all three look up a repository in the same way.
                            return with_locked_settings(ctx, [&](local_config::StoreOps& store) {
                              return local_config::delete_local_translations_config_with(
                                  repo_path, local_config::canonicalize_repo_path, store);
                            });
                          }));
  table.push_back(through_gate(
      "list_locale_layout_candidates",
      std::tuple{args::text("repoPath"), args::texts("excludedNames")},
      [](std::string repo_path, std::vector<std::string> excluded_names) {
        return locales_discovery::list_locale_layout_candidates(repo_path,
                                                                std::move(excluded_names));
      }));
  table.push_back(through_gate("list_project_languages",
                               std::tuple{args::text("repoPath"), args::text("localesDir")},
                               [](std::string repo_path, std::string locales_dir) {
                                 return languages::list_project_languages_command(repo_path,
                                                                                  locales_dir);
                               }));
  table.push_back(through_gate("read_formatter_configs",
                               std::tuple{args::text("repoPath"), args::text("localesDir")},
                               [](std::string repo_path, std::string locales_dir) {
                                 // Created for each call and kept on the stack, so calls running
                                 // at the same time share no file system object.
                                 formatter_config::RealConfigFs fs;
                                 return formatter_config::read_formatter_configs_with(
                                     fs, repo_path, locales_dir);
                               }));

  // Translation editor.
  table.push_back(through_gate(
      "read_locale_files",
      std::tuple{args::text("repoPath"), args::text("localesDir"), args::text("sourceLanguage")},
      [](std::string repo_path, std::string locales_dir, std::string source_language) {
        return locale_files::read_locale_files(repo_path, locales_dir, source_language);
      }));

  // Git workflow.
  table.push_back(through_gate("git_status", std::tuple{args::text("repoPath")},
                               [](std::string repo_path) { return git_status::git_status(repo_path); }));

  // Repositories and GitHub.
  table.push_back(through_gate("check_environment", std::tuple<>{},
                               [] { return env::check_environment(); }));
  return table;
}

// Runs one command body and guards its reply. The `answered` flag is shared by the body's reply
// handle and the exception path, and whichever sets it first gets to answer.
static void run_guarded(const CommandSpec& spec, const Context& ctx, nlohmann::json args,
                        ReplyHandle reply) {
  // A body that throws is a bug; the call must still settle instead of hanging the page.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // Held by shared pointer because the body may keep its handle and answer after this function has
  // returned.
  auto shared_reply = std::make_shared<ReplyHandle>(std::move(reply));
  ReplyHandle once = [answered, shared_reply](Reply r) {
    // exchange sets the flag and reads the old value in one atomic step, so of two replies racing
    // on different threads only one goes out and the other is discarded.
    if (!answered->exchange(true)) (*shared_reply)(std::move(r));
  };
  auto fail = [&](const char* what) {
    // If the body answered and then threw, its first reply stands and the exception text is not
    // sent.
    if (answered->exchange(true)) return;
    (*shared_reply)(Reply{false, into_ipc_error(AppError::unexpected(
                                     std::string("command ") + spec.name + " failed: " + what))});
  };
  try {
    // The body gets `once`, never the raw reply, so a second answer from it has no effect.
    spec.run(ctx, std::move(args), once);
  } catch (const std::exception& e) {
    fail(e.what());
  } catch (...) {
    fail("unknown exception");
  }
}

// The table moves into shared, constant storage so that spawned jobs can hold it for themselves.
// The application pointer is not owned and must outlive the jobs that use it.
Dispatcher::Dispatcher(std::vector<CommandSpec> table, runtime::Runtime& rt, AppHandle* app)
    : table_(std::make_shared<const std::vector<CommandSpec>>(std::move(table))),
      rt_(rt.handle()),
      app_(app) {}

// Returns false for an unknown name without ever calling `reply`, so the caller has to answer
// then; not_found_reply gives the body for that. True means that the command was run or spawned,
// not that it succeeded.
bool Dispatcher::dispatch(const std::string& name, nlohmann::json args, ReplyHandle reply) {
  std::size_t index = 0;
  while (index < table_->size() && (*table_)[index].name != name) ++index;
  if (index == table_->size()) return false;

  const CommandSpec& spec = (*table_)[index];
  // Assigning nullptr makes this a JSON null and frees the received arguments before any job is
  // spawned.
  if (!spec.reads_args) args = nullptr;  // dropped at once, never read
  if (spec.runs == Runs::Main) {
    // Runs before dispatch returns, so the reply may already have been called by then, and a slow
    // body holds up the calling thread.
    run_guarded(spec, Context{spec.name, app_, rt_}, std::move(args), std::move(reply));
    return true;
  }
  // Captures the shared table and the index instead of the `spec` reference, so the row stays
  // alive even if the Dispatcher is destroyed before the job runs. The lambda is mutable because
  // the arguments and the reply are moved out of it.
  rt_.spawn([table = table_, index, app = app_, rt = rt_, args = std::move(args),
             reply = std::move(reply)]() mutable {
    const CommandSpec& spec = (*table)[index];
    run_guarded(spec, Context{spec.name, app, rt}, std::move(args), std::move(reply));
  });
  return true;
}

// Returns only the body text, with its JSON quotes: the name foo gives "Command foo not found",
// quotation marks included.
std::string not_found_reply(const std::string& name) {
  return text_failure("Command " + name + " not found").body;
}

}  // namespace tolvane_lib::commands
