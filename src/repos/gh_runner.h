#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/process.h"
#include "core/app_error.h"

// The one way gh is started: every query, listing and clone goes through here.
namespace tolvane_lib::gh_runner {

/// How long a query may take before gh is stopped: a screen waits for it.
inline constexpr std::chrono::seconds kQueryTimeLimit{30};

/// The environment changes every gh child gets: NO_COLOR=1, no CLICOLOR_FORCE or GH_FORCE_TTY,
/// which would make gh colour its JSON, and GH_HOST=github.com whatever host the user's own is.
std::vector<process::EnvChange> gh_environment();

/// The options of a gh query: gh_environment, its own session (gh can't prompt on the app's
/// terminal) and `time_limit`.
process::RunOptions query_options(std::chrono::milliseconds time_limit = kQueryTimeLimit);

/// The options of `gh repo clone`, started as the git runner starts git (no terminal prompt,
/// its own session, the same environment, `transfer` on top) with gh_environment, and without
/// a time limit: a large clone takes long.
process::RunOptions clone_options(const std::vector<process::EnvChange>& transfer = {});

/// Runs `gh <args…>` through `process` with `options`; callers put gh's options before the
/// values they checked, so a value can never be read as an option. What gh left behind,
/// whatever its exit code; `io` {what, the system's text} when gh cannot be started;
/// `unexpected` saying so when it did not end within the time limit.
Result<process::ProcessOutput> run_gh(const process::Process& process, const std::vector<std::string>& args,
                                      const std::string& what,
                                      const process::RunOptions& options = query_options());

/// `gh_cli` with gh's standard error, trimmed: the failure of a call whose text is shown as is.
AppError gh_cli_failure(const process::ProcessOutput& output);

}  // namespace tolvane_lib::gh_runner
