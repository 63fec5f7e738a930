#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "core/app_error.h"
#include "git/tip_dates.h"

namespace tolvane_lib::branches {

/// Where a ref lives: under refs/heads/ or under refs/remotes/.
enum class BranchKind { Local, Remote };

/// One branch as the screens list it.
struct Branch {
  std::string name;  ///< short name as git prints it ("main", "origin/main")
  BranchKind kind = BranchKind::Local;
  bool is_current = false;
  std::string last_commit_date;  ///< committer date in strict ISO 8601, "" when git prints none
  std::optional<std::string> upstream;  ///< short name of the upstream, none when unset
  std::optional<long long> commit_time;  ///< the same date in seconds since the epoch; not sent
  std::string tip;  ///< the object id the ref names; not sent

  bool operator==(const Branch&) const = default;
};

/// Writes {name, kind, isCurrent, lastCommitDate, upstream}, in that order; kind is "local" or
/// "remote", a missing upstream null.
void to_json(nlohmann::ordered_json& j, const Branch& branch);

/// The list over the bulk path: a frame (base/frame.h) without texts whose items are the list's
/// JSON objects, written straight into the frame (the general encoder took 25-90 ms on ten
/// thousand branches). A name that is not UTF-8 fails as the JSON reply does.
std::string to_frame(const std::vector<Branch>& branches);

/// The for-each-ref format: "*" on the branch the working tree is on (a space on the others),
/// full ref name, full upstream name, object id. Full names, because git shortens a branch that
/// shares its name with a tag to "heads/<name>". No field reads the commit: a date would have git
/// read the tip once per ref, however many refs share it.
inline constexpr std::string_view kBranchFormat = "%(HEAD)|%(refname)|%(upstream)|%(objectname)";

/// The rev-list format of a tip's date: object id, committer date in strict ISO 8601, the same
/// date in seconds.
inline constexpr std::string_view kTipDateFormat = "%H|%cI|%ct";

/// One line of the listing as an undated branch, named by its full ref name without
/// "refs/heads/" or "refs/remotes/"; none for a line that is not four "|"-separated fields, has
/// an empty name, is a remote's symbolic HEAD ("origin/HEAD") or lies outside refs/heads/ and
/// refs/remotes/.
std::optional<Branch> parse_branch_line(std::string_view line);

/// The distinct tips of `branches`, one per line, each once, in the order first met: the input
/// of the date read.
std::string distinct_tips(const std::vector<Branch>& branches);

/// The branches of a listing, dated from `dates` (lines in kTipDateFormat; any other line is
/// skipped, a tip without a line stays undated), the current one first, then by the instant of
/// their committer date, newest first, a branch without a date last (stable: git's order breaks
/// ties).
std::vector<Branch> parse_branches(std::string_view listing, std::string_view dates);

/// Lists the local and remote-tracking branches of `repo` with two git runs whatever their
/// number: the refs, then the date of each distinct tip that `dates` does not hold yet (none
/// when it holds them all), which are added to it. `io` when git cannot be started, `process`
/// "git for-each-ref" or "git rev-list" when a run fails.
Result<std::vector<Branch>> list_branches_with(const process::Process& process,
                                               const std::string& repo, TipDateCache& dates);

/// list_branches_with a cache of its own: every tip is dated.
Result<std::vector<Branch>> list_branches_with(const process::Process& process,
                                               const std::string& repo);

/// Fetches every remote of `repo`, pruning deleted branches, then points origin/HEAD at
/// origin's default branch as origin names it now (a failure there is not one of the
/// refresh): `io` when git cannot be started, `process` "git fetch --all --prune" when the
/// fetch fails.
Result<Unit> fetch_remote_refs_with(const process::Process& process, const std::string& repo);

/// list_branches_with over a SystemProcess without a base search path and the shared cache
/// (which the app keeps in its data folder between runs): the command's body.
Result<std::vector<Branch>> list_branches(const std::string& repo_path);

/// fetch_remote_refs_with over a SystemProcess without a base search path.
Result<Unit> fetch_remote_refs(const std::string& repo_path);

}  // namespace tolvane_lib::branches
