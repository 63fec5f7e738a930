// The index of the commands: name, arguments in decoding order, and the function that does the
// work, named like the command in its subsystem's module. One row per line, grouped by subsystem;
// add a row at the end of its group.

#include "bridge/command_table.h"

// Application shell
#include "core/settings_recovery.h"
#include "logging/log_event.h"
// Translation project configuration
#include "config/formatter_config.h"
#include "config/languages.h"
#include "config/local_config.h"
#include "config/locales_discovery.h"
#include "config/translations.h"
// Translation editor
#include "editor/locale_files.h"
// Git workflow
#include "git/branch_on_origin.h"
#include "git/branches.h"
#include "git/branch_sync.h"
#include "git/checkout.h"
#include "git/commit_push.h"
#include "git/git_fetch.h"
#include "git/git_merge_base.h"
#include "git/git_show.h"
#include "git/git_status.h"
#include "git/left_behind.h"
#include "git/save_fs.h"
#include "git/save_record.h"
#include "git/save_stop.h"
#include "git/save_undo.h"
#include "git/unpushed.h"
// Repositories and GitHub
#include "repos/clone_work.h"
#include "repos/clones.h"
#include "repos/env.h"
#include "repos/gh.h"
#include "repos/gh_pr_list.h"
#include "repos/git_remote.h"
#include "repos/repo.h"
// AI assistance
#include "ai/ai.h"
#include "ai/chat_threads.h"

namespace tolvane_lib::commands {

using namespace args;

// Each row's tuple must match the parameters of its function in order and type, after whatever the
// row helper passes in itself. Many neighbouring arguments are plain text, so the compiler cannot
// notice two of them swapped. The order also differs between similar commands:
// list_locale_files_at_ref decodes refName before localesDir, while read_locale_at_ref decodes it
// last. The quoted names are the contract with the caller. Dispatcher compares command names
// exactly and takes the first match, so a second row with the same name would never run.
std::vector<CommandSpec> command_table() {
  // The helper chosen for a row decides how its command is run, so pick it by the nearest row with
  // the same needs. Here the seven key and model commands use off_gate, the chat thread files use
  // prepared_gate, and both cancel commands use on_task while the save and clone work uses gate
  // rows. Structured arguments go through record, which pairs the argument name with its parser.
  // The clone_size_bytes row points to clone_size_bytes_command, so a function name can differ
  // from its command. Elements of a braced list are copied into the vector, so CommandSpec has to
  // stay copyable.
  return {
      // Application shell
      on_main("log_event", std::tuple{log_level("level"), text("message"), optional_json("fields")}, &log_event),
      on_task("set_aside_settings", std::tuple<>{}, &settings_recovery::set_aside_settings),

      // Translation project configuration
      through_gate("read_translations_config", std::tuple{text("repoPath")}, &translations::read_translations_config),
      through_gate("write_translations_config", std::tuple{text("repoPath"), text("contents"), boolean("overwrite")}, &translations::write_translations_config),
      on_task("read_local_translations_config", std::tuple{text("repoPath")}, &local_config::read_local_translations_config),
      on_task("write_local_translations_config", std::tuple{text("repoPath"), text("raw")}, &local_config::write_local_translations_config),
      on_task("delete_local_translations_config", std::tuple{text("repoPath")}, &local_config::delete_local_translations_config),
      through_gate("list_locale_layout_candidates", std::tuple{text("repoPath"), texts("excludedNames")}, &locales_discovery::list_locale_layout_candidates),
      through_gate("list_project_languages", std::tuple{text("repoPath"), text("localesDir"), optional_texts("configuredLanguages")}, &languages::list_project_languages),
      through_gate("read_formatter_configs", std::tuple{text("repoPath"), text("localesDir")}, &formatter_config::read_formatter_configs),

      // Translation editor
      through_gate("read_locale_files", std::tuple{text("repoPath"), text("localesDir"), text("sourceLanguage"), optional_texts("configuredLanguages")}, &locale_files::read_locale_files),
      through_gate("check_locales_folder", std::tuple{text("repoPath"), text("localesDir"), optional_texts("configuredLanguages")}, &locale_files::check_locales_folder),

      // Git workflow
      through_gate("list_branches", std::tuple{text("repoPath")}, &branches::list_branches),
      through_gate("fetch_remote_refs", std::tuple{text("repoPath")}, &branches::fetch_remote_refs),
      through_gate("checkout_branch", std::tuple{text("repoPath"), text("branch")}, &checkout::checkout_branch),
      through_gate("git_status", std::tuple{text("repoPath")}, &git_status::git_status),
      through_gate("git_rev_parse", std::tuple{text("repoPath"), text("refName")}, &git_show::git_rev_parse),
      through_gate("git_fetch_ref", std::tuple{text("repoPath"), text("remote"), text("refName")}, &git_fetch::git_fetch_ref),
      through_gate("git_merge_base", std::tuple{text("repoPath"), text("refA"), text("refB")}, &git_merge_base::git_merge_base),
      through_gate("list_locale_files_at_ref", std::tuple{text("repoPath"), text("refName"), text("localesDir"), optional_texts("configuredLanguages")}, &git_show::list_locale_files_at_ref),
      through_gate("read_locale_at_ref", std::tuple{text("repoPath"), text("localesDir"), text("filePath"), text("refName")}, &git_show::read_locale_at_ref),
      through_gate("read_locales_at_ref", std::tuple{text("repoPath"), text("localesDir"), texts("filePaths"), text("refName")}, &git_show::read_locales_at_ref),
      through_gate("write_locale_files", std::tuple{text("repoPath"), record<std::vector<save::WriteLocaleFile>>("files", &save::parse_write_locale_files)}, &save_record::write_locale_files),
      through_gate("git_commit", std::tuple{text("repoPath"), texts("files"), text("message")}, &commit_push::git_commit),
      through_gate("git_create_branch", std::tuple{text("repoPath"), text("branch"), optional_text("base")}, &commit_push::git_create_branch),
      through_gate("git_push", std::tuple{text("repoPath"), text("branch"), boolean("setUpstream")}, &commit_push::git_push),
      through_gate("git_sync_branch", std::tuple{text("repoPath"), text("branch"), optional_boolean("setAside"), optional_texts("translationFolders")}, &branch_sync::git_sync_branch),
      through_gate("git_unpushed_count", std::tuple{text("repoPath")}, &unpushed::git_unpushed_count),
      through_gate("git_branch_on_origin", std::tuple{text("repoPath"), text("branch")}, &branch_on_origin::git_branch_on_origin),
      through_gate("undo_save_writes", std::tuple{text("repoPath")}, &save_undo::undo_save_writes),
      through_gate("git_author", std::tuple{text("repoPath")}, &commit_push::git_author),
      on_task("cancel_save", std::tuple{text("repoPath")}, &save_stop::cancel_save),
      through_gate("list_kept_commits", std::tuple{text("repoPath")}, &left_behind::list_kept_commits),
      through_gate("discard_kept_commit", std::tuple{text("repoPath"), text("ref")}, &left_behind::discard_kept_commit),
      through_gate("prune_kept_commits", std::tuple{text("repoPath")}, &left_behind::prune_kept_commits),

      // Repositories and GitHub
      through_gate("open_repo", std::tuple{text("path")}, &repo::open_repo),
      through_gate("git_remote_url", std::tuple{text("repoPath")}, &git_remote::git_remote_url),
      through_gate("git_default_branch", std::tuple{text("repoPath")}, &git_remote::git_default_branch),
      prepared_gate("check_environment", std::tuple<>{}, &env::check_environment),
      prepared_gate("add_clone", std::tuple{text("owner"), text("name"), text("sourceUrl"), channel("onProgress")}, &clones::add_clone),
      on_task("list_managed_clones", std::tuple<>{}, &clones::list_managed_clones),
      prepared_gate("clone_size_bytes", std::tuple{text("owner"), text("name")}, &clones::clone_size_bytes_command),
      prepared_gate("remove_managed_clone", std::tuple{text("owner"), text("name")}, &clones::remove_managed_clone),
      prepared_gate("clone_unsaved_work", std::tuple{text("owner"), text("name")}, &clone_work::clone_unsaved_work),
      on_task("cancel_clone", std::tuple{text("owner"), text("name")}, &clones::cancel_clone),
      through_gate("gh_pr_view", std::tuple{text("url")}, &gh::gh_pr_view),
      through_gate("list_user_orgs", std::tuple<>{}, &gh::list_user_orgs),
      through_gate("list_repos_for_owner", std::tuple{text("owner"), boolean("includeArchived"), u32("limit")}, &gh::list_repos_for_owner),
      through_gate("list_open_prs_for_translations", std::tuple{text("repoPath"), text_pairs("projectLocaleDirs"), boolean("showAll")}, &gh_pr_list::list_open_prs_for_translations),

      // AI assistance
      off_gate("has_ai_key", std::tuple{text("provider")}, &ai::has_ai_key),
      off_gate("set_ai_key", std::tuple{text("provider"), text("key")}, &ai::set_ai_key),
      off_gate("clear_ai_key", std::tuple{text("provider")}, &ai::clear_ai_key),
      off_gate("ai_test_connection", std::tuple{text("provider")}, &ai::ai_test_connection),
      off_gate("ai_suggest", std::tuple{record<ai::provider::SuggestRequest>("req", &ai::provider::read_suggest_request)}, &ai::ai_suggest),
      off_gate("ai_suggest_batch", std::tuple{record<ai::provider::BatchSuggestRequest>("req", &ai::provider::read_batch_request)}, &ai::ai_suggest_batch),
      off_gate("ai_chat", std::tuple{record<ai::chat::ChatRequest>("req", &ai::chat::read_chat_request), channel("onEvent")}, &ai::ai_chat),
      prepared_gate("read_chat_thread", std::tuple{text("scopeKey")}, &chat_threads::read_chat_thread),
      prepared_gate("write_chat_thread", std::tuple{text("scopeKey"), text("contents")}, &chat_threads::write_chat_thread),
      prepared_gate("delete_chat_thread", std::tuple{text("scopeKey")}, &chat_threads::delete_chat_thread),
      prepared_gate("delete_repo_chat_threads", std::tuple{text("repoPath")}, &chat_threads::delete_repo_chat_threads),
      prepared_gate("move_chat_threads", std::tuple{text_pairs("moves")}, &chat_threads::move_chat_threads),
  };
}

}  // namespace tolvane_lib::commands
