#include "repos/gh_runner.h"

#include "base/ascii.h"
#include "base/os_error.h"

namespace tolvane_lib::gh_runner {

Result<process::ProcessOutput> run_gh(const process::Process& process, const std::vector<std::string>& args,
                                      const std::string& what) {
  auto run = process.run("gh", args, std::nullopt);
  if (!run) return unexpected(AppError::io(what, os_error_text(run.error().value())));
  return std::move(*run);
}

AppError gh_cli_failure(const process::ProcessOutput& output) {
  return AppError::gh_cli(std::string(ascii::trim(output.stderr_text)));
}

}  // namespace tolvane_lib::gh_runner
