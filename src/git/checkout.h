#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "core/app_error.h"
#include "git/left_behind.h"
#include "logging/logging.h"

namespace tolvane_lib::checkout {

/// The log target of checkout events.
inline constexpr std::string_view kLogTarget = "tolvane_lib::checkout";

/// What a checkout did. The action is always "switched".
struct CheckoutOutcome {
  std::string branch;                      ///< the branch asked for
  std::optional<std::string> from_branch;  ///< none when the tree was on no branch
  std::string head_sha;                    ///< the commit the tree is on afterwards
  std::optional<std::string> warning;      ///< what git said when it failed after switching
  std::vector<left_behind::KeptCommit> kept;  ///< the commits the switch took off the branch, each kept under its ref
  bool on_origin = true;                   ///< false: origin lacks the branch, the clone's copy opened
  /// Files of the working tree the switch would have overwritten or discarded, kept first.
  std::optional<left_behind::KeptCommit> set_aside{};
  std::vector<std::string> set_aside_files{};

  bool operator==(const CheckoutOutcome&) const = default;
};

/// Writes {branch, action: "switched", fromBranch, headSha, warning (null when none), kept (a
/// list, empty when none), onOrigin, setAside ({ref, files}, null when none)}, in that order.
void to_json(nlohmann::ordered_json& j, const CheckoutOutcome& outcome);

/// Where checkout events go: level, target, fields (the message first).
using EventSink =
    std::function<void(logging::Level, std::string_view target, std::vector<logging::Field>)>;

/// Puts the working tree of `repo` on `branch` as origin has it: fetches the branch, then
/// resets (or creates) the local branch to it, discarding uncommitted changes to tracked
/// files. When origin is behind local commits it never had (reachable from no value
/// origin/<branch> is known to have held: left_behind::origin_values), the local branch is
/// checked out as it is. Otherwise origin's tip wins; every commit that leaves the branch and
/// that no branch of origin holds is kept under a ref of the app's own (left_behind) and named
/// in `kept`. A branch origin lacks (deleted
/// there, or never pushed) that the clone has is checked out as it is, with `on_origin` false;
/// one the clone lacks too fails at the fetch. An invalid name fails before any git run.
/// The working tree is the user's: tracked files changed since HEAD and files git does not track
/// where the branch has one are kept (set_aside) under the kept refs before the switch.
/// A switch is judged by where HEAD stands: when git reports a failure but HEAD is on the
/// branch at its target (a post-checkout hook failed), the checkout succeeds with git's
/// reason as its warning.
/// One success or failure event goes to `events` once the fetch has been attempted.
Result<CheckoutOutcome> checkout_branch_with(const process::Process& process,
                                             const std::string& repo, const std::string& branch,
                                             const EventSink& events);

/// checkout_branch_with over a SystemProcess without a base search path, logging to the
/// app's log: the command's body.
Result<CheckoutOutcome> checkout_branch(const std::string& repo_path, const std::string& branch);

}  // namespace tolvane_lib::checkout
