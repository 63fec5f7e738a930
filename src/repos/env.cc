#include "repos/env.h"

#include <stdlib.h>

#include <utility>

#include "base/ascii.h"
#include "base/file_access.h"
#include "repos/tree.h"

namespace tolvane_lib::env {

namespace {

using ascii::is_space;
using ascii::trim;

/// True when `git args` started and exited with 0.
bool git_succeeds(const process::Process& process, const std::vector<std::string>& args) {
  auto result = process.run("git", args, std::nullopt);
  return result && result->code == 0;
}

/// True when `gh args` started and exited with 0 within `time_limit`; `out` gets what a gh
/// that ran left behind. `gh auth status` asks
/// the network, which may never answer: the screen waits for this check.
bool gh_succeeds(const process::Process& process, const std::vector<std::string>& args,
                 std::chrono::milliseconds time_limit, process::ProcessOutput* out = nullptr) {
  std::string what = "gh";
  for (const std::string& arg : args) what += " " + arg;
  auto result = gh_runner::run_gh(process, args, what, gh_runner::query_options(time_limit));
  if (!result) return false;
  const bool ok = result->code == 0;
  if (out) *out = std::move(*result);
  return ok;
}

bool has_identity_in(const process::Process& process, const std::filesystem::path& repo) {
  return git_succeeds(process, {"-C", repo.string(), "var", "GIT_AUTHOR_IDENT"});
}

/// Makes a bare repository in a new folder of `repos` (created when missing) and checks the
/// identity there; false when it can't be made.
bool identity_in_probe(const process::Process& process, const std::filesystem::path& repos) {
  std::error_code error;
  std::filesystem::create_directories(repos, error);
  if (error) return false;
  // No owner name starts with ".", so the probe is never taken for a clone's folder.
  std::string probe = (repos / ".identity-XXXXXX").string();
  if (::mkdtemp(probe.data()) == nullptr) return false;
  const bool present = git_succeeds(process, {"init", "--quiet", "--bare", probe}) && has_identity_in(process, probe);
  (void)tree::remove_tree_below(repos, {std::filesystem::path(probe).filename().string()});
  return present;
}

}  // namespace

bool identity_in_clones(const process::Process& process, const std::filesystem::path& repos) {
  if (identity_in_probe(process, repos)) return true;
  using file_access::FolderEntry;
  auto owners = file_access::list_folder(repos);
  if (!owners) return false;
  for (const FolderEntry& owner : *owners) {
    if (owner.type != FolderEntry::Type::Folder || owner.name.starts_with(".")) continue;
    auto clones = file_access::list_folder(repos / owner.name);
    if (!clones) continue;
    for (const FolderEntry& clone : *clones) {
      if (clone.type == FolderEntry::Type::Folder && has_identity_in(process, repos / owner.name / clone.name)) {
        return true;
      }
    }
  }
  return false;
}

void to_json(nlohmann::ordered_json& j, const EnvCheckError& error) {
  j = nlohmann::ordered_json::object();
  j["tool"] = error.tool;
  j["hint"] = error.hint;
}

void to_json(nlohmann::ordered_json& j, const EnvironmentStatus& status) {
  j = nlohmann::ordered_json::object();
  j["git"] = status.git;
  j["git_identity"] = status.git_identity;
  j["gh"] = status.gh;
  j["gh_authed"] = status.gh_authed;
  j["gh_user"] =
      status.gh_user ? nlohmann::ordered_json(*status.gh_user) : nlohmann::ordered_json(nullptr);
  j["errors"] = nlohmann::ordered_json::array();
  for (const EnvCheckError& e : status.errors) j["errors"].push_back(e);
}

std::optional<std::string> parse_gh_user(std::string_view stdout_text,
                                         std::string_view stderr_text) {
  const std::string host(kGithubHost);
  const std::string as = "Logged in to " + host + " as ";
  const std::string account = "Logged in to " + host + " account ";
  const std::string prefixes[] = {as, account, "\u2713 " + as, "\u2713 " + account};

  std::string joined;
  joined.reserve(stdout_text.size() + 1 + stderr_text.size());
  joined.append(stdout_text).append("\n").append(stderr_text);

  std::string_view rest = joined;
  while (true) {
    size_t nl = rest.find('\n');
    std::string_view line = trim(rest.substr(0, nl));
    for (const std::string& prefix : prefixes) {
      if (!line.starts_with(prefix)) continue;
      std::string_view after = trim(line.substr(prefix.size()));
      size_t end = 0;
      while (end < after.size() && !is_space(after[end])) ++end;
      if (end == 0) return std::nullopt;
      return std::string(after.substr(0, end));
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return std::nullopt;
}

Result<EnvironmentStatus> check_environment_with(const process::Process& process,
                                                 std::chrono::milliseconds gh_time_limit,
                                                 const std::optional<std::filesystem::path>& repos) {
  EnvironmentStatus status;

  status.git = git_succeeds(process, {"--version"});
  if (!status.git) {
    status.errors.push_back({"git", std::string(kGitHint)});
  } else {
    // A user may give identities only per folder or per remote (user.useConfigOnly with
    // includeIf); what counts is the identity on the commits made in the clones.
    status.git_identity = git_succeeds(process, {"var", "GIT_AUTHOR_IDENT"}) ||
                          (repos && identity_in_clones(process, *repos));
    if (!status.git_identity) {
      status.errors.push_back({"git-identity", std::string(kGitIdentityHint)});
    }
  }

  status.gh = gh_succeeds(process, {"--version"}, gh_time_limit);
  if (!status.gh) {
    status.errors.push_back({"gh", std::string(kGhHint)});
    return status;
  }
  // Only the host the app uses, and only its active account, count: a stale login elsewhere
  // must not hold the user on this screen. A gh older than --active is asked without it.
  const std::vector<std::string> auth_status = {"auth", "status", "--hostname", std::string(kGithubHost)};
  std::vector<std::string> active = auth_status;
  active.push_back("--active");
  process::ProcessOutput auth;
  status.gh_authed = gh_succeeds(process, active, gh_time_limit, &auth);
  if (!status.gh_authed && auth.stderr_text.find("unknown flag: --active") != std::string::npos) {
    status.gh_authed = gh_succeeds(process, auth_status, gh_time_limit, &auth);
  }
  if (!status.gh_authed) {
    status.errors.push_back({"gh-auth", std::string(kGhAuthHint)});
    return status;
  }
  status.gh_user = parse_gh_user(auth.stdout_text, auth.stderr_text);
  return status;
}

Result<BlockingJob<EnvironmentStatus>> check_environment(AppHandle& app) {
  auto data_dir = app_data_dir(app);
  std::optional<std::filesystem::path> repos;
  if (data_dir) repos = *data_dir / "repos";
  return BlockingJob<EnvironmentStatus>(
      [repos] { return check_environment_with(process::SystemProcess{}, gh_runner::kQueryTimeLimit, repos); });
}

}  // namespace tolvane_lib::env
