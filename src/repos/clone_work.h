#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/blocking_job.h"

// What exists only in a clone and would be lost with it: commits origin doesn't have, and
// uncommitted changes.
namespace tolvane_lib::clone_work {

/// One commit that no branch of origin holds.
struct LocalCommit {
  std::string sha;      ///< abbreviated
  std::string branch;   ///< the local branch (or "HEAD") it was found on
  std::string subject;  ///< its message's first line

  bool operator==(const LocalCommit&) const = default;
};

/// The first kMaxListed of each, and how many there are in all.
struct UnsavedWork {
  std::vector<LocalCommit> commits;
  uint32_t commit_count = 0;
  std::vector<std::string> changed_paths;
  uint32_t changed_count = 0;

  bool operator==(const UnsavedWork&) const = default;
};

inline constexpr uint32_t kMaxListed = 20;

/// Writes {commits: [{sha, branch, subject}], commitCount, changedPaths, changedCount}.
void to_json(nlohmann::ordered_json& j, const UnsavedWork& work);

/// The commits reachable from HEAD or a local branch but from no remote-tracking branch of
/// origin (all of them when origin has none), newest first; and the entries `git status`
/// reports (staged, changed, untracked; a rename by its new path). `process` from git, as
/// git's runner words it.
Result<UnsavedWork> unsaved_work_with(const process::Process& process, const std::string& repo);

/// The command: the clone folder of owner/name, read in the gate.
Result<BlockingJob<UnsavedWork>> clone_unsaved_work(AppHandle& app, std::string owner, std::string name);

}  // namespace tolvane_lib::clone_work
