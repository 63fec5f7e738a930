#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "core/app_error.h"
#include "git/ref_names.h"

namespace tolvane_lib::left_behind {

/// One commit a move of a branch leaves off it.
struct KeptCommit {
  std::string sha;
  std::string subject;
  bool operator==(const KeptCommit&) const = default;
};

/// Where the branch's earlier tip is kept, and the commits on it that may be the user's.
struct Kept {
  std::string ref;
  std::vector<KeptCommit> commits;
  bool operator==(const Kept&) const = default;
};

/// {ref, commits: [{sha, subject}]}.
void to_json(nlohmann::ordered_json& j, const Kept& kept);

/// Tips that origin's branch is known to have had: the values of its remote-tracking reflog
/// (and the one its oldest entry replaced), `tracked_before` when given, and the values this
/// clone set the local branch to from origin (a checkout, a reset or a fast-forward to it).
Result<std::vector<std::string>> origin_values(const process::Process& process, const std::string& repo,
                                               const ref_names::BranchName& branch,
                                               const std::optional<std::string>& tracked_before);

/// The commits of `local_tip` that `new_tip` lacks and that may be the user's, oldest first:
/// those the local branch's reflog shows made in this clone, and those reachable from none of
/// `known_origin` (nothing tells whose they are). Commits known to be origin's only are left out.
Result<std::vector<KeptCommit>> users_commits_left_behind(const process::Process& process,
                                                          const std::string& repo,
                                                          const ref_names::BranchName& branch,
                                                          const std::string& local_tip,
                                                          const std::string& new_tip,
                                                          const std::vector<std::string>& known_origin);

/// Keeps `tip` under "refs/tolvane/kept/<branch>/<tip>" and returns that name.
Result<std::string> keep_tip(const process::Process& process, const std::string& repo,
                             const ref_names::BranchName& branch, const std::string& tip);

/// The commit `ref` names (full id), or none when it names nothing.
Result<std::optional<std::string>> resolve(const process::Process& process, const std::string& repo,
                                           const std::string& ref);

}  // namespace tolvane_lib::left_behind
