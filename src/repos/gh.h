#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "core/app_error.h"

namespace tolvane_lib::gh {

/// One pull request's branches and state as gh reports them.
struct PrInfo {
  std::string base_ref_name;
  std::string head_ref_name;
  std::string state;
  std::optional<std::string> merged_at;
  std::string head_repo_owner;
  std::string head_repo_name;
  std::string url;

  bool operator==(const PrInfo&) const = default;
};

/// One organisation of the signed-in user.
struct Org {
  std::string login;
  std::string name;
  std::string avatar_url;

  bool operator==(const Org&) const = default;
};

/// One repository of an owner.
struct RepoSummary {
  std::string name;
  std::string name_with_owner;
  std::string url;
  std::string description;
  std::string visibility;
  bool is_archived = false;

  bool operator==(const RepoSummary&) const = default;
};

/// {baseRefName, headRefName, state, mergedAt, headRepoOwner, headRepoName, url}, in that order.
void to_json(nlohmann::ordered_json& j, const PrInfo& pr);
/// {login, name, avatarUrl}.
void to_json(nlohmann::ordered_json& j, const Org& org);
/// {name, nameWithOwner, url, description, visibility, isArchived}.
void to_json(nlohmann::ordered_json& j, const RepoSummary& repo);

/// True for a pull request's web address: http(s), GitHub's host (any case, optional "www."),
/// owner, repository, "/pull/", digits, an optional "/", and no white space.
bool is_pull_request_url(std::string_view url);

/// True for a GitHub owner: a letter or digit, then up to 38 letters, digits or "-".
bool is_github_owner(std::string_view owner);

/// `unexpected` with the fixed message of the first matching group of gh's error output
/// (not signed in, not found, no connection), else its first line; "gh failed" when empty.
AppError map_gh_error(std::string_view stderr_text);
/// map_gh_error without the "PR not found." group, for queries that name no pull request.
AppError map_gh_error_without_not_found(std::string_view stderr_text);

/// `gh pr view --json … <url>`; the URL must be a pull-request address, else `unexpected`
/// "Not a GitHub pull request URL." before gh runs.
Result<PrInfo> view_pr_with(const std::string& url, const process::Process& process);

/// `gh api /user/orgs --paginate`; every printed page (one array each) in order.
Result<std::vector<Org>> list_user_orgs_with(const process::Process& process);

/// `gh repo list --json … --limit N <owner>`; archived ones dropped unless `include_archived`.
/// An owner that is not a GitHub owner is `unexpected` "Invalid GitHub owner: " + owner.
Result<std::vector<RepoSummary>> list_repos_for_owner_with(const std::string& owner,
                                                           bool include_archived, uint32_t limit,
                                                           const process::Process& process);

// Command bodies, over a SystemProcess.
Result<PrInfo> gh_pr_view(std::string url);
Result<std::vector<Org>> list_user_orgs();
Result<std::vector<RepoSummary>> list_repos_for_owner(std::string owner, bool include_archived,
                                                      uint32_t limit);

}  // namespace tolvane_lib::gh
