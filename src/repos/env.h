#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/blocking_job.h"
#include "repos/gh_runner.h"

namespace tolvane_lib::env {

/// GitHub's web host, as the client names it in its sign-in status.
inline constexpr std::string_view kGithubHost = "github.com";

/// What to do when `git --version` fails; names the terminal command that starts the app.
inline constexpr std::string_view kGitHint =
    "Git not found on the app's PATH. If you installed git via apt or another package manager, click "
    "Recheck \u2014 the bundled app should pick it up automatically. Otherwise install the "
    "official package from https://git-scm.com/downloads and Recheck, or run the app from a "
    "terminal via `./scripts/run.sh` to inherit your shell PATH.";

/// What to do when git has no author identity.
inline constexpr std::string_view kGitIdentityHint =
    "Git doesn't know who you are, so it can't create commits. Run "
    "`git config --global user.name \"Your Name\"` and "
    "`git config --global user.email \"you@example.com\"` in your terminal, then click Recheck.";

/// What to do when `gh --version` fails.
inline constexpr std::string_view kGhHint =
    "GitHub CLI not found on the app's PATH. If you installed gh via apt or another package manager, click Recheck "
    "\u2014 the bundled app should pick it up automatically. Otherwise install it with `sudo apt install gh` and Recheck, "
    "or run the app from a terminal via `./scripts/run.sh` to inherit your shell PATH.";

/// What to do when `gh auth status` fails.
inline constexpr std::string_view kGhAuthHint =
    "Run `gh auth login` in your terminal, then click Recheck.";

/// One failed check: which one ("git", "git-identity", "gh", "gh-auth") and what to do.
struct EnvCheckError {
  std::string tool;
  std::string hint;

  bool operator==(const EnvCheckError&) const = default;
};

/// The report of the four checks, in check order.
struct EnvironmentStatus {
  bool git = false;
  bool git_identity = false;
  bool gh = false;
  bool gh_authed = false;
  std::optional<std::string> gh_user;
  std::vector<EnvCheckError> errors;

  bool operator==(const EnvironmentStatus&) const = default;
};

/// Writes {tool, hint}, in that order.
void to_json(nlohmann::ordered_json& j, const EnvCheckError& error);

/// Writes {git, git_identity, gh, gh_authed, gh_user, errors}, in that order; no user is null.
void to_json(nlohmann::ordered_json& j, const EnvironmentStatus& status);

/// The login of the first line of `stdout_text` "\n" `stderr_text` that, trimmed, starts with
/// "Logged in to <host> as " or "… account " (optionally after "✓ "); none without one.
std::optional<std::string> parse_gh_user(std::string_view stdout_text,
                                         std::string_view stderr_text);

/// True when git gives an author identity to commits made in the managed clones under `repos`:
/// in a repository made for the check inside that folder (so `includeIf "gitdir:…"` applies),
/// or in one of the clones there (so conditions on their remotes apply too). The probe
/// repository is removed again.
bool identity_in_clones(const process::Process& process, const std::filesystem::path& repos);

/// Runs `git --version`, `git var GIT_AUTHOR_IDENT`, `gh --version` and `gh auth status`
/// through `process`, skipping a tool's second check when its first fails; gh runs as the
/// gh runner runs its queries, stopped after `gh_time_limit`. Without a global identity, one
/// that git gives inside the managed clones' folder `repos` (when given) counts. Never an
/// error: a tool that cannot be started, exits non-zero or gives no answer in time is a false
/// member and an `errors` entry.
Result<EnvironmentStatus> check_environment_with(
    const process::Process& process,
    std::chrono::milliseconds gh_time_limit = gh_runner::kQueryTimeLimit,
    const std::optional<std::filesystem::path>& repos = std::nullopt);

/// The command's body: check_environment_with over a SystemProcess without a base search path,
/// with the managed clones' folder of the app's data folder (none when it can't be resolved).
Result<BlockingJob<EnvironmentStatus>> check_environment(AppHandle& app);

}  // namespace tolvane_lib::env
