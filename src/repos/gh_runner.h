#pragma once

#include <string>
#include <vector>

#include "base/process.h"
#include "core/app_error.h"

// The one way gh is started: every query, listing and clone goes through here.
namespace tolvane_lib::gh_runner {

/// Runs `gh <args…>` through `process`; callers put gh's options before the values they
/// checked, so a value can never be read as an option. What gh left behind, whatever its exit
/// code; `io` {what, the system's text} when gh cannot be started.
Result<process::ProcessOutput> run_gh(const process::Process& process, const std::vector<std::string>& args,
                                      const std::string& what);

/// `gh_cli` with gh's standard error, trimmed: the failure of a call whose text is shown as is.
AppError gh_cli_failure(const process::ProcessOutput& output);

}  // namespace tolvane_lib::gh_runner
