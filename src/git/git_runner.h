#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/process.h"
#include "core/app_error.h"

namespace tolvane_lib::git_runner {

/// The environment changes every git child gets: no terminal prompt, messages in English
/// (LC_ALL=C, LANGUAGE removed, so fixed phrases match on any desktop), none of git's
/// repository-local variables (so "-C" alone decides the repository) and no optional locks
/// (a status never holds the index lock another git needs).
std::vector<process::EnvChange> git_environment();

/// Below this many bytes a second for kLowSpeedTime, an HTTP transfer is given up: a server
/// preparing a pack sends keep-alives at about a byte a second, and a push may wait minutes
/// in silence while the server runs its checks (and may already have accepted it).
inline constexpr int kLowSpeedLimit = 1;
inline constexpr std::chrono::seconds kLowSpeedTime{300};
/// The ssh command of a transfer: a link that stops answering ends after about a minute, while
/// a quiet but living one is kept (its server answers the keep-alives).
inline constexpr std::string_view kSshKeepAlive = "ssh -o ServerAliveInterval=15 -o ServerAliveCountMax=4";

/// The user's ssh command setting, as a pattern of `git config --get-regexp` (section and key in
/// lower case).
inline constexpr std::string_view kUserTransferSettings = "^core\\.sshcommand$";

/// The environment changes that bound a transfer, given the user's settings as git lists them
/// (`config --get-regexp` for the ssh command, `config --get-urlmatch http <url>` for the host
/// the transfer goes to): kSshKeepAlive as GIT_SSH_COMMAND when `with_ssh` and neither the app's
/// environment (GIT_SSH_COMMAND, GIT_SSH) nor the settings (core.sshcommand) name one;
/// kLowSpeedLimit and kLowSpeedTime as GIT_HTTP_LOW_SPEED_* only when neither the environment nor
/// the settings for that host set the limit or the time: a bound the user set, or left off, is
/// theirs.
std::vector<process::EnvChange> transfer_bounds(std::string_view user_settings, bool with_ssh = true);

/// transfer_bounds of the settings git reads in `repo` for its remote origin (the address git
/// uses for it, after insteadOf), read through `process`; a read that fails counts as no settings.
std::vector<process::EnvChange> transfer_environment(const process::Process& process, const std::string& repo);

/// The bounds of a clone of `url` (no repository yet): the HTTP bounds of transfer_bounds for
/// that host, and never an ssh command, which would override one the user's configuration gives
/// conditionally (includeIf hasconfig:remote.*.url) once the clone has its remote.
std::vector<process::EnvChange> clone_transfer_environment(const process::Process& process, const std::string& url);

/// GIT_CEILING_DIRECTORIES set to the folder holding `repo`: git looks for the repository in
/// `repo` alone and never in a folder above it (a clone whose git folder is gone must not
/// reach the home folder's repository).
process::EnvChange ceiling_for(const std::string& repo);

/// The options of every git child: git_environment, ceiling_for `repo`, a new session without
/// a controlling terminal (an ssh prompt fails instead of waiting), `repo` required to be an
/// enterable folder before git starts, `input` for its stdin when given, and `stop` watched.
process::RunOptions git_options(const std::string& repo,
                                std::optional<std::string_view> input = std::nullopt,
                                const process::StopSignal* stop = nullptr);

/// Runs `git -C <repo> <args…>` through `process` with git_options and no working folder;
/// what git left behind, whatever its exit code. When the repository folder cannot be
/// entered or git cannot be started: `io` {repo, the system's text}.
/// A run that `stop` ended fails with `unexpected` kStopped. `env` goes on top of git_options'.
Result<process::ProcessOutput> run_git(const process::Process& process, const std::string& repo,
                                       const std::vector<std::string>& args,
                                       std::optional<std::string_view> input = std::nullopt,
                                       const process::StopSignal* stop = nullptr,
                                       const std::vector<process::EnvChange>& env = {});

/// run_git with `index` as git's index file (GIT_INDEX_FILE): a scratch index that leaves the
/// repository's own untouched.
Result<process::ProcessOutput> run_git_on_index(const process::Process& process, const std::string& repo,
                                                const std::string& index, const std::vector<std::string>& args);

/// run_git without the ceiling, for a folder the user picked rather than a clone: git may find
/// the repository in a folder above it.
Result<process::ProcessOutput> run_git_finding_repository(const process::Process& process,
                                                          const std::string& folder,
                                                          const std::vector<std::string>& args);

/// run_git for a command that talks to a remote (fetch, push, ls-remote), with
/// transfer_environment on top, so a dead link or a stalled server ends it; after `time_limit`
/// (when given) git is stopped and the run fails with `io` {repo, the timeout's text}.
Result<process::ProcessOutput> run_git_transfer(
    const process::Process& process, const std::string& repo, const std::vector<std::string>& args,
    std::optional<std::chrono::milliseconds> time_limit = std::nullopt, const process::StopSignal* stop = nullptr);

/// `paths` as pathspecs git takes literally, each with ":(literal)" magic: a file named "*.json"
/// or ":(glob)x" names that file alone. Per path rather than git's global option, which git
/// hands to hooks and filters as GIT_LITERAL_PATHSPECS, where it would change the user's own
/// pathspecs.
std::vector<std::string> literal_pathspecs(const std::vector<std::string>& paths);

/// The message of a git run that was stopped on request.
inline constexpr std::string_view kStopped = "Stopped before git finished.";

/// True when git said the folder is not a repository (its git folder is missing).
bool says_not_a_repository(const process::ProcessOutput& output);

/// `process` {command, the exit code, failure_reason}: the usual failure of a git run.
AppError process_failure(std::string command, const process::ProcessOutput& output);

/// The same as process_failure: the summary of checkout's and the save's git steps.
AppError trimmed_process_failure(std::string command, const process::ProcessOutput& output);

/// Why a git run failed, in git's and its hooks' own words: the lines of `stderr_text`, trimmed,
/// without blank lines and git's advice ("hint:"). More than kReasonLines keep the first and
/// last few and every decisive line between (error:, fatal:, a " ! " rejection, a hook's
/// "Failed"), "…" standing for each run left out; a line longer than kReasonLineBytes is cut.
std::string failure_reason(std::string_view stderr_text);
inline constexpr size_t kReasonLines = 12;
inline constexpr size_t kReasonLineBytes = 300;

/// `process` {command, the exit code, failure_reason}: the failure of a step a hook can refuse
/// (commit, push, checkout), whose reason may take several lines.
AppError reasoned_failure(std::string command, const process::ProcessOutput& output);

}  // namespace tolvane_lib::git_runner
