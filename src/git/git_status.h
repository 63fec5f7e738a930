#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "core/app_error.h"

namespace tolvane_lib::git_status {

/// The branch a working tree is on and how many entries are in each state.
struct WorkingTreeStatus {
  std::optional<std::string> current_branch;  ///< none on a detached head
  bool is_dirty = false;                      ///< any of the four counts above 0
  uint32_t untracked_count = 0;
  uint32_t modified_count = 0;  ///< changed entries whose working-tree column is not "."
  uint32_t staged_count = 0;    ///< changed entries whose index column is not "."
  uint32_t conflicted_count = 0;

  bool operator==(const WorkingTreeStatus&) const = default;
};

/// Writes {currentBranch, isDirty, untrackedCount, modifiedCount, stagedCount,
/// conflictedCount}, in that order; a missing branch is null.
void to_json(nlohmann::ordered_json& j, const WorkingTreeStatus& status);

/// True when a "1"/"2" record's submodule field says only the recorded commit differs
/// ("S" then any flag then two dots); false for plain paths and short records.
bool is_submodule_pointer_drift(std::string_view record);

/// Counts the records of `git status --porcelain=v2 --branch -z` output; never fails,
/// records it does not understand are skipped.
WorkingTreeStatus parse_git_status(std::string_view text);

/// Runs `git -C repo_path status --porcelain=v2 --branch -z` through `process`: `io` when
/// git cannot be started, `process` with git's first stderr line when it exits non-zero.
Result<WorkingTreeStatus> git_status_with(const process::Process& process,
                                          const std::string& repo_path);

/// git_status_with over a SystemProcess without a base search path: the command's body.
Result<WorkingTreeStatus> git_status(const std::string& repo_path);

}  // namespace tolvane_lib::git_status
