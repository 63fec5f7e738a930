#pragma once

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
/// repository-local variables (so "-C" alone decides the repository), no optional locks
/// (a status never holds the index lock another git needs) and a low-speed limit on HTTP
/// transfers (unless the app's environment sets one), so a stalled fetch or push fails.
std::vector<process::EnvChange> git_environment();

/// The options of every git child: git_environment, a new session without a controlling
/// terminal (an ssh prompt fails instead of waiting), `repo` required to be an enterable
/// folder before git starts, and `input` for its stdin when given.
process::RunOptions git_options(const std::string& repo,
                                std::optional<std::string_view> input = std::nullopt);

/// Runs `git -C <repo> <args…>` through `process` with git_options and no working folder;
/// what git left behind, whatever its exit code. When the repository folder cannot be
/// entered or git cannot be started: `io` {repo, the system's text}.
Result<process::ProcessOutput> run_git(const process::Process& process, const std::string& repo,
                                       const std::vector<std::string>& args,
                                       std::optional<std::string_view> input = std::nullopt);

/// `process` {command, the exit code, the first line of standard error as git wrote it}:
/// the usual failure of a git run.
AppError process_failure(std::string command, const process::ProcessOutput& output);

/// process_failure with the line trimmed at both ends: the summary of checkout's and the
/// save's git steps.
AppError trimmed_process_failure(std::string command, const process::ProcessOutput& output);

}  // namespace tolvane_lib::git_runner
