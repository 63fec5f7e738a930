#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "core/app_error.h"
#include "git/ref_names.h"

namespace tolvane_lib::origin_record {

/// Former tips of origin's branch that this clone saw and that origin no longer holds (a
/// force-push, a branch deleted or started again), kept under
/// "refs/tolvane/origin-had/<branch>/<tip>" so that, once reflogs expire or a Refresh prunes the
/// remote-tracking ref, commits that were on origin are never taken for the user's own.

/// Records `tip` as a former tip of origin's `branch`.
Result<Unit> note(const process::Process& process, const std::string& repo, const ref_names::BranchName& branch,
                  const std::string& tip);

/// Records the value `before` of origin/<branch> when `after` (none: the ref is gone) no longer
/// holds it; nothing when `before` is none or an ancestor of `after`.
Result<Unit> note_replaced(const process::Process& process, const std::string& repo,
                           const ref_names::BranchName& branch, const std::optional<std::string>& before,
                           const std::optional<std::string>& after);

/// The recorded former tips of origin's `branch`.
Result<std::vector<std::string>> tips(const process::Process& process, const std::string& repo,
                                      const ref_names::BranchName& branch);

/// Drops the records of `branch`: its local branch now holds nothing origin does not.
Result<Unit> forget(const process::Process& process, const std::string& repo, const ref_names::BranchName& branch);

/// For each remote-tracking ref of origin that `before` (ref name → tip, as listed before a
/// fetch) held and the repository no longer holds at that tip or a descendant of it, records
/// the former tip when the clone has a local branch of that name.
Result<Unit> note_fetch(const process::Process& process, const std::string& repo,
                        const std::vector<std::pair<std::string, std::string>>& before);

/// origin's remote-tracking refs and their tips: (full ref name, tip).
Result<std::vector<std::pair<std::string, std::string>>> tracking_refs(const process::Process& process,
                                                                       const std::string& repo);

}  // namespace tolvane_lib::origin_record
