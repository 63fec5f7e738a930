/*
 * Starts gh with a fixed set of environment changes and turns a failed start or a timeout into an
 * app error. A run that ended is handed back whatever its exit code, so callers check the code
 * themselves and can pass the output to gh_cli_failure.
 */
#include "repos/gh_runner.h"

#include "base/ascii.h"
#include "base/os_error.h"
#include "git/git_runner.h"

namespace tolvane_lib::gh_runner {

std::vector<process::EnvChange> gh_environment() {
  // GH_HOST pins gh's host: without it, a user signed in only to an enterprise host would have
  // gh use that one.
  return {{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", std::nullopt}, {"GH_FORCE_TTY", std::nullopt}, {"GH_HOST", "github.com"}};
}

process::RunOptions query_options(std::chrono::milliseconds time_limit) {
  process::RunOptions options;
  options.env = gh_environment();
  options.new_session = true;
  options.time_limit = time_limit;
  return options;
}

process::RunOptions clone_options(const std::vector<process::EnvChange>& transfer) {
  process::RunOptions options;
  options.env = git_runner::git_environment();
  options.env.insert(options.env.end(), transfer.begin(), transfer.end());
  // Moving out of the changes is fine because gh_environment returns a fresh vector, which lives
  // until the loop ends.
  for (process::EnvChange& change : gh_environment()) options.env.push_back(std::move(change));
  options.new_session = true;
  return options;
}

Result<process::ProcessOutput> run_gh(const process::Process& process, const std::vector<std::string>& args,
                                      const std::string& what, const process::RunOptions& options) {
  auto run = process.run_with("gh", args, std::nullopt, options);
  // Tested before the general case, which would report a timeout as a failure to start. Checking
  // time_limit also guards the dereference below.
  if (!run && run.error() == std::errc::timed_out && options.time_limit) {
    // Whole seconds, rounded down: a limit of 1500 ms reads as 1 s.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*options.time_limit);
    return unexpected(AppError::unexpected("gh gave no answer within " + std::to_string(seconds.count()) +
                                           " s: " + what));
  }
  if (!run) return unexpected(AppError::io(what, os_error_text(run.error().value())));
  return std::move(*run);
}

AppError gh_cli_failure(const process::ProcessOutput& output) {
  return AppError::gh_cli(std::string(ascii::trim(output.stderr_text)));
}

}  // namespace tolvane_lib::gh_runner
