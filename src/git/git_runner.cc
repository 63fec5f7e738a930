#include "git/git_runner.h"

#include "base/ascii.h"
#include "base/text.h"

#include <cstdlib>
#include <filesystem>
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

/// True when the app's environment sets `name` to a non-empty text.
bool app_sets(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

std::vector<process::EnvChange> build_environment() {
  std::vector<process::EnvChange> env = {
      {"GIT_TERMINAL_PROMPT", "0"},
      // LC_ALL=C.UTF-8 is not enough: git still reads LANGUAGE for its messages.
      {"LC_ALL", "C"},
      {"LANGUAGE", std::nullopt},
      {"GIT_OPTIONAL_LOCKS", "0"},
      // gpg would draw its passphrase prompt on the terminal the app was started from, where
      // nobody looks, and wait for it.
      {"GPG_TTY", std::nullopt},
  };
  for (std::string_view name : kRepositoryLocal) env.push_back({std::string(name), std::nullopt});
  return env;
}

}  // namespace

std::vector<process::EnvChange> git_environment() { return build_environment(); }

std::vector<process::EnvChange> transfer_bounds(std::string_view user_settings, bool with_ssh) {
  bool ssh_command = app_sets("GIT_SSH_COMMAND") || app_sets("GIT_SSH");
  bool speed_bound = app_sets("GIT_HTTP_LOW_SPEED_LIMIT") || app_sets("GIT_HTTP_LOW_SPEED_TIME");
  for (std::string_view line : text::split_lines(user_settings)) {
    const std::string_view name = line.substr(0, line.find(' '));
    if (name == "core.sshcommand") ssh_command = true;
    if (name == "http.lowspeedlimit" || name == "http.lowspeedtime") speed_bound = true;
  }
  // Set in the environment, these would override the user's own settings, so they are left
  // out wherever the user bounded a transfer. git applies a speed bound only with both values:
  // one of ours beside one of theirs would switch on a bound they left off.
  std::vector<process::EnvChange> env;
  if (with_ssh && !ssh_command) env.push_back({"GIT_SSH_COMMAND", std::string(kSshKeepAlive)});
  if (!speed_bound) {
    env.push_back({"GIT_HTTP_LOW_SPEED_LIMIT", std::to_string(kLowSpeedLimit)});
    env.push_back({"GIT_HTTP_LOW_SPEED_TIME", std::to_string(kLowSpeedTime.count())});
  }
  return env;
}

namespace {

/// What `git [-C repo] <args…>` printed on success; "" otherwise.
std::string read_setting(const process::Process& process, const std::optional<std::string>& repo,
                         std::vector<std::string> args) {
  if (repo) args.insert(args.begin(), {"-C", *repo});
  process::RunOptions options;
  options.env = git_environment();
  if (repo) options.env.push_back(ceiling_for(*repo));
  options.new_session = true;
  options.required_folder = repo;
  // Exit 1 means none is set; a read that fails otherwise counts as none set too.
  auto read = process.run_with("git", args, std::nullopt, options);
  return read && read->code == 0 ? read->stdout_text : std::string();
}

/// The user's HTTP settings for `url`, as `config --get-urlmatch` lists them.
std::string http_settings_for(const process::Process& process, const std::optional<std::string>& repo,
                              const std::string& url) {
  if (url.empty()) return {};
  return read_setting(process, repo, {"config", "--get-urlmatch", "http", url});
}

}  // namespace

std::vector<process::EnvChange> transfer_environment(const process::Process& process, const std::string& repo) {
  std::string settings = read_setting(process, repo, {"config", "--get-regexp", std::string(kUserTransferSettings)});
  const std::string url(ascii::trim(read_setting(process, repo, {"ls-remote", "--get-url", "origin"})));
  settings += "\n" + http_settings_for(process, repo, url);
  return transfer_bounds(settings);
}

std::vector<process::EnvChange> clone_transfer_environment(const process::Process& process, const std::string& url) {
  return transfer_bounds(http_settings_for(process, std::nullopt, url), /*with_ssh=*/false);
}

process::EnvChange ceiling_for(const std::string& repo) {
  // git works in the folder "-C" leads to, with every link on the way resolved: the ceiling is
  // that folder's real parent, not the parent of the path as written (a clone reached through
  // a link would otherwise let git walk up from where the link points).
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(repo, error);
  if (error) {
    real = std::filesystem::absolute(repo, error).lexically_normal();
    if (error) real = std::filesystem::path(repo).lexically_normal();
  }
  if (!real.has_filename()) real = real.parent_path();  // a trailing "/"
  return {"GIT_CEILING_DIRECTORIES", real.parent_path().string()};
}

process::RunOptions git_options(const std::string& repo, std::optional<std::string_view> input,
                                const process::StopSignal* stop) {
  process::RunOptions options;
  options.env = git_environment();
  options.env.push_back(ceiling_for(repo));
  options.new_session = true;
  options.input = input;
  options.required_folder = repo;
  options.stop = stop;
  return options;
}

namespace {

/// Runs `git -C <repo> <args…>` with `options`; `io` {repo, …} when it cannot start.
Result<process::ProcessOutput> run_in(const process::Process& process, const std::string& repo,
                                      const std::vector<std::string>& args, const process::RunOptions& options) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 2);
  argv.push_back("-C");
  argv.push_back(repo);
  argv.insert(argv.end(), args.begin(), args.end());
  auto output = process.run_with("git", argv, std::nullopt, options);
  if (!output) {
    if (output.error() == std::errc::operation_canceled) return unexpected(AppError::unexpected(std::string(kStopped)));
    return unexpected(AppError::io(repo, output.error()));
  }
  return std::move(*output);
}

}  // namespace

Result<process::ProcessOutput> run_git(const process::Process& process, const std::string& repo,
                                       const std::vector<std::string>& args,
                                       std::optional<std::string_view> input,
                                       const process::StopSignal* stop,
                                       const std::vector<process::EnvChange>& env) {
  process::RunOptions options = git_options(repo, input, stop);
  options.env.insert(options.env.end(), env.begin(), env.end());
  return run_in(process, repo, args, options);
}

Result<process::ProcessOutput> run_git_on_index(const process::Process& process, const std::string& repo,
                                                const std::string& index, const std::vector<std::string>& args) {
  process::RunOptions options = git_options(repo);
  options.env.push_back({"GIT_INDEX_FILE", index});
  return run_in(process, repo, args, options);
}

Result<process::ProcessOutput> run_git_finding_repository(const process::Process& process,
                                                          const std::string& folder,
                                                          const std::vector<std::string>& args) {
  process::RunOptions options = git_options(folder);
  std::erase_if(options.env, [](const process::EnvChange& change) { return change.name == "GIT_CEILING_DIRECTORIES"; });
  return run_in(process, folder, args, options);
}

Result<process::ProcessOutput> run_git_transfer(const process::Process& process, const std::string& repo,
                                                const std::vector<std::string>& args,
                                                std::optional<std::chrono::milliseconds> time_limit,
                                                const process::StopSignal* stop) {
  process::RunOptions options = git_options(repo, std::nullopt, stop);
  options.time_limit = time_limit;
  for (process::EnvChange& change : transfer_environment(process, repo)) options.env.push_back(std::move(change));
  return run_in(process, repo, args, options);
}
std::vector<std::string> literal_pathspecs(const std::vector<std::string>& paths) {
  std::vector<std::string> specs;
  specs.reserve(paths.size());
  for (const std::string& path : paths) specs.push_back(":(literal)" + path);
  return specs;
}

bool says_not_a_repository(const process::ProcessOutput& output) {
  return output.code != 0 && output.stderr_text.find("not a git repository") != std::string::npos;
}

// git's first line is often a warning ("warning: redirecting to …"), not the reason.
AppError process_failure(std::string command, const process::ProcessOutput& output) {
  return reasoned_failure(std::move(command), output);
}

AppError trimmed_process_failure(std::string command, const process::ProcessOutput& output) {
  return reasoned_failure(std::move(command), output);
}

namespace {

constexpr size_t kReasonHead = 3;
constexpr size_t kReasonTail = 4;

/// A line that says what went wrong, kept however long the text is.
bool decisive(std::string_view line) {
  for (std::string_view start : {"error:", "fatal:", "! ", "remote: error", "remote: fatal"}) {
    if (line.starts_with(start)) return true;
  }
  return line.ends_with("Failed");
}

/// `line` cut to kReasonLineBytes, on a character boundary.
std::string_view bounded(std::string_view line) {
  if (line.size() <= kReasonLineBytes) return line;
  size_t end = kReasonLineBytes;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  return line.substr(0, end);
}

}  // namespace

std::string failure_reason(std::string_view stderr_text) {
  std::vector<std::string_view> lines;
  for (std::string_view line : text::split_lines(stderr_text)) {
    // Progress rewrites its line with "\r"; what was shown last is what counts.
    const size_t redrawn = line.find_last_of('\r');
    if (redrawn != std::string_view::npos) line.remove_prefix(redrawn + 1);
    line = ascii::trim(line);
    if (line.empty() || line.starts_with("hint:")) continue;
    lines.push_back(line);
  }
  std::string reason;
  bool skipped = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool kept = lines.size() <= kReasonLines || i < kReasonHead || i + kReasonTail >= lines.size() ||
                      decisive(lines[i]);
    if (!kept) {
      skipped = true;
      continue;
    }
    if (!reason.empty()) reason += '\n';
    if (skipped) reason += "\u2026\n";
    skipped = false;
    const std::string_view line = bounded(lines[i]);
    reason += line;
    if (line.size() < lines[i].size()) reason += "\u2026";
  }
  return reason;
}

AppError reasoned_failure(std::string command, const process::ProcessOutput& output) {
  return AppError::process(std::move(command), output.code, failure_reason(output.stderr_text));
}

}  // namespace tolvane_lib::git_runner
