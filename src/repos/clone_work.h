#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/blocking_job.h"

// What exists only in a clone and would be lost with it: commits origin doesn't have, stashes,
// and uncommitted changes.
namespace tolvane_lib::clone_work {

/// One commit that no ref of origin holds.
struct LocalCommit {
  std::string sha;      ///< abbreviated
  std::string branch;   ///< where it was found: a local branch, "tag <name>" or "HEAD"
  std::string subject;  ///< its message's first line

  bool operator==(const LocalCommit&) const = default;
};

/// One stash entry.
struct Stash {
  std::string name;     ///< as git names it: stash@{0}, …
  std::string subject;  ///< its message

  bool operator==(const Stash&) const = default;
};

/// The first kMaxListed of each, and how many there are in all.
struct UnsavedWork {
  std::vector<LocalCommit> commits;
  uint32_t commit_count = 0;
  std::vector<Stash> stashes;
  uint32_t stash_count = 0;
  std::vector<std::string> changed_paths;
  uint32_t changed_count = 0;
  /// Set when origin could not be asked now: why, and that the commits were judged against its
  /// branches as last fetched.
  std::optional<std::string> origin_note;

  bool operator==(const UnsavedWork&) const = default;
};

inline constexpr uint32_t kMaxListed = 20;
/// How long asking origin what it holds may take before the last fetch stands in for it.
inline constexpr std::chrono::seconds kOriginTimeLimit{30};

/// Writes {commits: [{sha, branch, subject}], commitCount, stashes: [{name, subject}],
/// stashCount, changedPaths, changedCount, originNote (text or null)}.
void to_json(nlohmann::ordered_json& j, const UnsavedWork& work);

/// The commits reachable from HEAD, a local branch or a local tag but from no branch or tag that
/// origin has now (asked with ls-remote; objects origin has and the clone lacks are fetched
/// first), newest first; when origin can't be asked, from no remote-tracking branch of origin as
/// last fetched, with `origin_note` saying so. Then the stashes, and every entry `git status`
/// reports whatever the user's status settings (untracked files one by one, a rename by its new
/// path). `process` from git, with git's decisive lines.
Result<UnsavedWork> unsaved_work_with(const process::Process& process, const std::string& repo,
                                      std::chrono::milliseconds origin_time_limit = kOriginTimeLimit);
/// The command: the clone folder of owner/name, read in the gate.
Result<BlockingJob<UnsavedWork>> clone_unsaved_work(AppHandle& app, std::string owner, std::string name);

}  // namespace tolvane_lib::clone_work
