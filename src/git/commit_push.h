#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "core/app_error.h"

namespace tolvane_lib::commit_push {

/// The commit a save made and the branch it is on ("" on a detached HEAD).
struct CommitResult {
  std::string sha;
  std::string branch;
  bool operator==(const CommitResult&) const = default;
};

/// The branch a save created and whether a "-N" suffix was needed.
struct CreateBranchResult {
  std::string branch;
  bool suffixed = false;
  bool operator==(const CreateBranchResult&) const = default;
};

/// Where a push went: always "origin", and the branch as requested.
struct PushResult {
  std::string remote;
  std::string branch;
  bool operator==(const PushResult&) const = default;
};

void to_json(nlohmann::ordered_json& j, const CommitResult& result);
void to_json(nlohmann::ordered_json& j, const CreateBranchResult& result);
void to_json(nlohmann::ordered_json& j, const PushResult& result);

/// True when git's lower-cased message says it has no author identity.
bool is_missing_identity(std::string_view lower_stderr);

/// Stages and commits exactly `files` (literal paths) with `message`: `unexpected` "No changes
/// to commit" when there is nothing to commit, `git_identity_missing` without an author.
/// `stop`, when given, ends a run of git (with its hooks and helpers) on request.
Result<CommitResult> commit_with(const std::string& repo_path, const std::vector<std::string>& files,
                                 const std::string& message, const process::Process& process,
                                 const process::StopSignal* stop = nullptr);

/// True when `branch` exists locally or exactly as refs/heads/<branch> on origin; an origin
/// that cannot be asked counts as not having it.
Result<bool> branch_exists_anywhere(const std::string& repo_path, const std::string& branch,
                                    const process::Process& process);

/// Creates and checks out `branch` (or the first free of branch-2 … branch-9) at HEAD or at
/// `base`; an invalid name fails before git runs. Judged by where HEAD stands afterwards: a
/// post-checkout hook that fails after the switch does not undo it.
Result<CreateBranchResult> create_branch_with(const std::string& repo_path,
                                              const std::string& branch,
                                              const std::optional<std::string>& base,
                                              const process::Process& process,
                                              const process::StopSignal* stop = nullptr);

/// Pushes refs/heads/<branch> to the same name on origin, setting the upstream on request.
Result<PushResult> push_with(const std::string& repo_path, const std::string& branch,
                             bool set_upstream, const process::Process& process,
                             const process::StopSignal* stop = nullptr);

/// The author git puts on a commit in this repository ("Name <email>", as its own configuration,
/// includes and environment decide): `git_identity_missing` when it has none.
Result<std::string> author_with(const std::string& repo_path, const process::Process& process);

/// The command bodies: the functions above over a SystemProcess without a base search path,
/// each stoppable by cancel_save while it runs; a commit drops the files it holds from the
/// save record.
Result<CommitResult> git_commit(const std::string& repo_path, const std::vector<std::string>& files,
                                const std::string& message);
Result<CreateBranchResult> git_create_branch(const std::string& repo_path,
                                             const std::string& branch,
                                             const std::optional<std::string>& base);
Result<PushResult> git_push(const std::string& repo_path, const std::string& branch,
                            bool set_upstream);
Result<std::string> git_author(const std::string& repo_path);

}  // namespace tolvane_lib::commit_push
