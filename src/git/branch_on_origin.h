#pragma once

#include <string>
#include <string_view>

#include "base/process.h"
#include "core/app_error.h"

namespace tolvane_lib::branch_on_origin {

/// Where a branch stands on origin, as a save needs to know before pushing it.
enum class OriginState {
  kPresent,  ///< origin has the branch
  kGone,     ///< origin lacks it, though the clone tracked it there: deleted on origin
  kNever,    ///< origin lacks it and the clone never tracked it there: a push publishes it
  kUnknown,  ///< origin could not be asked
};

/// "present", "gone", "never" or "unknown".
std::string_view state_name(OriginState state);

/// Asks origin whether it has `branch`; when it does not, the branch counts as gone when the
/// clone's branch has origin as its upstream or a remote-tracking ref origin/<branch> is left.
/// An invalid name fails before any git run; a failing look-up of origin is kUnknown.
Result<OriginState> origin_state_with(const process::Process& process, const std::string& repo,
                                      const std::string& branch);

/// origin_state_with over a SystemProcess without a base search path, as its name: the
/// command's body.
Result<std::string> git_branch_on_origin(const std::string& repo_path, const std::string& branch);

}  // namespace tolvane_lib::branch_on_origin
