#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "core/app_error.h"
#include "git/left_behind.h"

namespace tolvane_lib::branch_sync {

/// What bringing the current branch up to origin's did before a save.
enum class SyncState {
  Current,        ///< origin had nothing the branch lacks
  FastForwarded,  ///< the branch moved on to origin's tip
  MovedOver,      ///< the branch held commits origin lacks and now stands on origin's tip
  NotOnOrigin,    ///< origin has no such branch
};

struct SyncOutcome {
  SyncState state = SyncState::Current;
  std::string head_sha;
  std::vector<left_behind::KeptCommit> kept;  ///< the commits that left the branch, each kept under its ref
  bool operator==(const SyncOutcome&) const = default;
};

/// {state: "current" | "fastForwarded" | "movedOver" | "notOnOrigin", headSha, kept (a list, empty when none)}.
void to_json(nlohmann::ordered_json& j, const SyncOutcome& outcome);

/// Fetches `branch` from origin and puts the working tree's branch, which must be `branch`,
/// on origin's tip when origin moved: a fast-forward, or, when the branch also holds commits
/// origin lacks, a move that first keeps every commit leaving the branch (and held by no branch
/// of origin) under a ref of the app's own, naming them. Uncommitted changes stay (git refuses a move that would
/// overwrite them). Never pushes.
Result<SyncOutcome> sync_branch_with(const process::Process& process, const std::string& repo,
                                     const std::string& branch);

/// sync_branch_with over a SystemProcess without a base search path: the command's body.
Result<SyncOutcome> git_sync_branch(const std::string& repo_path, const std::string& branch);

}  // namespace tolvane_lib::branch_sync
