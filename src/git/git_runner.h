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

/// The user's git settings that bound a transfer themselves, as a pattern of
/// `git config --get-regexp` (section and key in lower case; http.<url>.* included).
inline constexpr std::string_view kUserTransferSettings =
    "^(core\\.sshcommand|http\\.(.+\\.)?lowspeed(limit|time))$";

/// The environment changes that bound a transfer, given the user's git settings as
/// `git config --get-regexp` lists them: kSshKeepAlive as GIT_SSH_COMMAND unless the app's
/// environment sets GIT_SSH_COMMAND or GIT_SSH or the settings core.sshCommand; kLowSpeedLimit
/// and kLowSpeedTime as GIT_HTTP_LOW_SPEED_* unless the environment sets that variable or the
/// settings hold http.lowSpeedLimit / http.lowSpeedTime (also for one URL). Theirs win.
std::vector<process::EnvChange> transfer_bounds(std::string_view user_settings);

/// transfer_bounds of the settings git reads in `repo` (without one: the user's and the
/// system's), read through `process`; a read that fails counts as no settings.
std::vector<process::EnvChange> transfer_environment(const process::Process& process,
                                                     const std::optional<std::string>& repo);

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
/// A run that `stop` ended fails with `unexpected` kStopped.
Result<process::ProcessOutput> run_git(const process::Process& process, const std::string& repo,
                                       const std::vector<std::string>& args,
                                       std::optional<std::string_view> input = std::nullopt,
                                       const process::StopSignal* stop = nullptr);

/// run_git without the ceiling, for a folder the user picked rather than a clone: git may find
/// the repository in a folder above it.
Result<process::ProcessOutput> run_git_finding_repository(const process::Process& process,
                                                          const std::string& folder,
                                                          const std::vector<std::string>& args);

/// run_git for a command that talks to a remote (fetch, push, ls-remote), with
/// transfer_environment on top, so a dead link or a stalled server ends it.
Result<process::ProcessOutput> run_git_transfer(const process::Process& process, const std::string& repo,
                                                const std::vector<std::string>& args,
                                                const process::StopSignal* stop = nullptr);

/// The message of a git run that was stopped on request.
inline constexpr std::string_view kStopped = "Stopped before git finished.";

/// True when git said the folder is not a repository (its git folder is missing).
bool says_not_a_repository(const process::ProcessOutput& output);

/// `process` {command, the exit code, the first line of standard error as git wrote it}:
/// the usual failure of a git run.
AppError process_failure(std::string command, const process::ProcessOutput& output);

/// process_failure with the line trimmed at both ends: the summary of checkout's and the
/// save's git steps.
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
