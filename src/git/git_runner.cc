#include "git/git_runner.h"

#include "base/text.h"

#include <cstdlib>
#include <utility>

namespace tolvane_lib::git_runner {

namespace {

/// What `git rev-parse --local-env-vars` lists: each would point a child at another
/// repository, index or object store than the one "-C" names.
constexpr std::string_view kRepositoryLocal[] = {
    "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_CONFIG",
    "GIT_CONFIG_PARAMETERS",
    "GIT_CONFIG_COUNT",
    "GIT_OBJECT_DIRECTORY",
    "GIT_DIR",
    "GIT_WORK_TREE",
    "GIT_IMPLICIT_WORK_TREE",
    "GIT_GRAFT_FILE",
    "GIT_INDEX_FILE",
    "GIT_NO_REPLACE_OBJECTS",
    "GIT_REPLACE_REF_BASE",
    "GIT_PREFIX",
    "GIT_INTERNAL_SUPER_PREFIX",
    "GIT_SHALLOW_FILE",
    "GIT_COMMON_DIR",
};

/// Below 1000 bytes a second for 30 seconds, an HTTP transfer is given up.
constexpr std::pair<std::string_view, std::string_view> kLowSpeedLimit[] = {
    {"GIT_HTTP_LOW_SPEED_LIMIT", "1000"},
    {"GIT_HTTP_LOW_SPEED_TIME", "30"},
};

std::vector<process::EnvChange> build_environment() {
  std::vector<process::EnvChange> env = {
      {"GIT_TERMINAL_PROMPT", "0"},
      // LC_ALL=C.UTF-8 is not enough: git still reads LANGUAGE for its messages.
      {"LC_ALL", "C"},
      {"LANGUAGE", std::nullopt},
      {"GIT_OPTIONAL_LOCKS", "0"},
  };
  for (std::string_view name : kRepositoryLocal) env.push_back({std::string(name), std::nullopt});
  // A transfer that stalls fails instead of holding a screen for good; limits the user set
  // in the environment are kept.
  for (const auto& [name, value] : kLowSpeedLimit) {
    if (!std::getenv(std::string(name).c_str())) env.push_back({std::string(name), std::string(value)});
  }
  return env;
}

}  // namespace

std::vector<process::EnvChange> git_environment() {
  // Built per call: the low-speed limits follow the app's environment as it is now.
  return build_environment();
}

process::RunOptions git_options(const std::string& repo, std::optional<std::string_view> input) {
  process::RunOptions options;
  options.env = git_environment();
  options.new_session = true;
  options.input = input;
  options.required_folder = repo;
  return options;
}

Result<process::ProcessOutput> run_git(const process::Process& process, const std::string& repo,
                                       const std::vector<std::string>& args,
                                       std::optional<std::string_view> input) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 2);
  argv.push_back("-C");
  argv.push_back(repo);
  argv.insert(argv.end(), args.begin(), args.end());
  auto output = process.run_with("git", argv, std::nullopt, git_options(repo, input));
  if (!output) return unexpected(AppError::io(repo, output.error()));
  return std::move(*output);
}

AppError process_failure(std::string command, const process::ProcessOutput& output) {
  return AppError::process(std::move(command), output.code,
                           std::string(text::first_line(output.stderr_text)));
}

AppError trimmed_process_failure(std::string command, const process::ProcessOutput& output) {
  return AppError::process(std::move(command), output.code,
                           std::string(text::first_line_trimmed(output.stderr_text)));
}

}  // namespace tolvane_lib::git_runner
