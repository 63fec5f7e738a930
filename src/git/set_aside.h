#pragma once

#include <string>
#include <vector>

#include "base/process.h"
#include "core/app_error.h"
#include "git/left_behind.h"
#include "git/ref_names.h"

namespace tolvane_lib::set_aside {

/// The working tree is the user's: before a move of HEAD would overwrite or discard a file, the
/// file is kept, as it is, in a commit on HEAD under the kept refs, where the user can bring it
/// back or discard it.

/// The files of the working tree that moving HEAD to `target` would overwrite or discard: tracked
/// files changed since HEAD (with `every_change` all of them, as a forced checkout discards them
/// all; otherwise those `target` also changes) and files git does not track (ignored ones too) at
/// a path `target` adds, or in the way of one. Sorted, repository-relative.
Result<std::vector<std::string>> in_the_way(const process::Process& process, const std::string& repo,
                                            const std::string& target, bool every_change);

/// Keeps `paths` as the working tree holds them in a commit on HEAD (the author is this clone's
/// identity, or the app's when it has none) whose subject says `why`, under the kept refs of
/// `branch`. The repository's index and working tree are left as they are.
Result<left_behind::KeptCommit> keep(const process::Process& process, const std::string& repo,
                               const ref_names::BranchName& branch, const std::vector<std::string>& paths,
                               const std::string& why);

/// Puts `paths` back as HEAD has them, index and working tree; a path HEAD lacks is removed.
Result<Unit> clear(const process::Process& process, const std::string& repo, const std::vector<std::string>& paths);

/// "Set aside before opening `b`: …" lines name at most this many files, then "and N more".
inline constexpr size_t kNamedFiles = 20;

}  // namespace tolvane_lib::set_aside
