#include "repos/env.h"

#include <utility>

#include "base/ascii.h"

namespace tolvane_lib::env {

namespace {

using ascii::is_space;
using ascii::trim;

/// True when `program args` started and exited with 0.
bool succeeds(const process::Process& process, const std::string& program,
              const std::vector<std::string>& args, process::ProcessOutput* out = nullptr) {
  auto result = process.run(program, args, std::nullopt);
  if (!result || result->code != 0) return false;
  if (out) *out = std::move(*result);
  return true;
}

}  // namespace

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

Result<EnvironmentStatus> check_environment_with(const process::Process& process) {
  EnvironmentStatus status;

  status.git = succeeds(process, "git", {"--version"});
  if (!status.git) {
    status.errors.push_back({"git", std::string(kGitHint)});
  } else {
    status.git_identity = succeeds(process, "git", {"var", "GIT_AUTHOR_IDENT"});
    if (!status.git_identity) {
      status.errors.push_back({"git-identity", std::string(kGitIdentityHint)});
    }
  }

  status.gh = succeeds(process, "gh", {"--version"});
  if (!status.gh) {
    status.errors.push_back({"gh", std::string(kGhHint)});
    return status;
  }
  process::ProcessOutput auth;
  status.gh_authed = succeeds(process, "gh", {"auth", "status"}, &auth);
  if (!status.gh_authed) {
    status.errors.push_back({"gh-auth", std::string(kGhAuthHint)});
    return status;
  }
  status.gh_user = parse_gh_user(auth.stdout_text, auth.stderr_text);
  return status;
}

Result<EnvironmentStatus> check_environment() {
  return check_environment_with(process::SystemProcess{});
}

}  // namespace tolvane_lib::env
