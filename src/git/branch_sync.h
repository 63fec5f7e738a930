#pragma once

#include <optional>
#include <string>
#include <vector>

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
  TreeInTheWay,   ///< files of the working tree are in the way of origin's work: nothing moved
  WouldMove,      ///< commits origin never had change files outside the translations: nothing moved
};

/// A commit named by its full id and subject.
struct NamedCommit {
  std::string sha;
  std::string subject;
  bool operator==(const NamedCommit&) const = default;
};

struct SyncOutcome {
  SyncState state = SyncState::Current;
  std::string head_sha;
  /// The commits that left the branch and no branch of origin holds, each kept under its ref.
  std::vector<left_behind::KeptCommit> kept;
  /// Commits that left the branch and were never on origin, oldest first: the save carries their changes forward.
  std::vector<NamedCommit> carried;
  /// Commits that left the branch and that origin held before and dropped (a force-push, a
  /// branch started again), oldest first: kept, never applied again unasked.
  std::vector<NamedCommit> dropped;
  /// TreeInTheWay: the files in the way; otherwise the files set aside before moving.
  std::vector<std::string> files;
  /// The ref keeping the files set aside, when there were any.
  std::optional<std::string> set_aside_ref;
  /// WouldMove: the files outside the translations that the carried commits change.
  std::vector<std::string> outside;
  bool operator==(const SyncOutcome&) const = default;
};

/// {state: "current" | "fastForwarded" | "movedOver" | "notOnOrigin" | "treeInTheWay" | "wouldMove",
/// headSha, kept ([{ref, sha, subject}]), carried, dropped ([{sha, subject}]), files, setAsideRef
/// (null when none), outside}.
void to_json(nlohmann::ordered_json& j, const SyncOutcome& outcome);

/// How a sync may treat the working tree and the clone's commits.
struct SyncOptions {
  /// Files in the way of origin's work are kept under the kept refs and cleared, then the sync goes on.
  bool set_aside = false;
  /// The folders holding translation files (repository-relative). Commits origin never had that
  /// change a file outside them (or not a ".json" file) are not moved off the branch; none given
  /// counts every file as a translation.
  std::optional<std::vector<std::string>> translation_folders;
  /// Stops the fetch on request.
  const process::StopSignal* stop = nullptr;
};

/// Fetches `branch` from origin and puts the working tree's branch, which must be `branch`,
/// on origin's tip when origin moved: a fast-forward, or, when the branch holds commits origin
/// lacks and origin went another way (or dropped commits it had), a move that keeps the earlier
/// tip under a ref of the app's own. Commits the remote-tracking ref did not hold before this
/// fetch (nor any former tip of origin's this clone recorded) were never on origin: `carried`.
/// The others that leave the branch were origin's and origin dropped them: `dropped`. A former
/// tip the fetch replaces is recorded (origin_record). Uncommitted changes stay; files in the
/// way are named (TreeInTheWay) unless `options.set_aside`. Never pushes.
Result<SyncOutcome> sync_branch_with(const process::Process& process, const std::string& repo,
                                     const std::string& branch, const SyncOptions& options = {});

/// sync_branch_with over a SystemProcess without a base search path, stoppable by cancel_save:
/// the command's body.
Result<SyncOutcome> git_sync_branch(const std::string& repo_path, const std::string& branch,
                                    const std::optional<bool>& set_aside,
                                    const std::optional<std::vector<std::string>>& translation_folders);

}  // namespace tolvane_lib::branch_sync
