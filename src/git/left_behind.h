#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "core/app_error.h"
#include "git/ref_names.h"

// Commits a move of a branch leaves off it (a checkout onto origin's tip, the save's sync) are
// kept, each under a ref of its own, until the user brings them back or discards them, or
// origin comes to hold them. The list is read from those refs, so it outlives the app.
namespace tolvane_lib::left_behind {

/// Where kept commits live: "<prefix><branch>/<full id>", one ref per commit.
inline constexpr std::string_view kKeptPrefix = "refs/tolvane/kept/";

/// One commit a move kept.
struct KeptCommit {
  std::string ref;
  std::string sha;
  std::string subject;
  bool operator==(const KeptCommit&) const = default;
};

/// {ref, sha, subject}.
void to_json(nlohmann::ordered_json& j, const KeptCommit& kept);

/// One entry of the kept list.
struct KeptEntry {
  std::string ref;
  std::string branch;        ///< the branch it was kept from
  std::string sha;           ///< full id
  std::string author;        ///< author name
  std::string author_email;
  std::string date;          ///< author date, strict ISO 8601
  std::string subject;
  std::vector<std::string> files;  ///< repository-relative paths it changed (against its first parent)
  bool mine = false;         ///< authored with this clone's identity (git var GIT_AUTHOR_IDENT)
  bool operator==(const KeptEntry&) const = default;
};

/// {ref, branch, sha, author, authorEmail, date, subject, files, mine}.
void to_json(nlohmann::ordered_json& j, const KeptEntry& entry);

/// The ref that keeps `sha` for `branch`.
std::string kept_ref(const ref_names::BranchName& branch, std::string_view sha);

/// The commits of `from_tip` that neither `new_tip` nor any branch of origin (as last fetched)
/// holds, oldest first: what moving a branch from `from_tip` to `new_tip` takes off it.
Result<std::vector<std::string>> commits_left_behind(const process::Process& process, const std::string& repo,
                                                     const std::string& from_tip, const std::string& new_tip);

/// Keeps each of `shas` (full ids) under its own ref for `branch`, in one git run; returns them
/// with their refs and subjects, in the order given. Keeping a commit kept already is harmless.
Result<std::vector<KeptCommit>> keep_commits(const process::Process& process, const std::string& repo,
                                             const ref_names::BranchName& branch,
                                             const std::vector<std::string>& shas);

/// commits_left_behind, each kept: called before a branch moves from `from_tip` to `new_tip`,
/// whoever made the commits (no guess decides; the list says whose they are).
Result<std::vector<KeptCommit>> keep_left_behind(const process::Process& process, const std::string& repo,
                                                 const ref_names::BranchName& branch,
                                                 const std::string& from_tip, const std::string& new_tip);

/// The kept list, read from the refs: every kept commit that no branch of origin (as last
/// fetched) holds, grouped by branch (in name order), oldest first within a branch.
Result<std::vector<KeptEntry>> list_kept_with(const process::Process& process, const std::string& repo);

/// Ends one kept commit's ref (brought back or discarded). A ref outside kKeptPrefix is refused
/// with `unexpected`; one that is gone already is no error.
Result<Unit> discard_kept_with(const process::Process& process, const std::string& repo, const std::string& ref);

/// Ends the refs of kept commits that a branch of origin (as last fetched) now holds; returns
/// the refs it ended.
Result<std::vector<std::string>> prune_contained_with(const process::Process& process, const std::string& repo);

/// The command bodies: the functions above over a SystemProcess without a base search path. The
/// list first lets go of what origin now holds (prune_contained_with).
Result<std::vector<KeptEntry>> list_kept_commits(const std::string& repo_path);
Result<Unit> discard_kept_commit(const std::string& repo_path, const std::string& ref);
Result<std::vector<std::string>> prune_kept_commits(const std::string& repo_path);

/// Tips that origin's branch is known to have had: the values of its remote-tracking reflog
/// (and the one its oldest entry replaced), `tracked_before` when given, and the values this
/// clone set the local branch to from origin (a checkout, a reset or a fast-forward to it).
Result<std::vector<std::string>> origin_values(const process::Process& process, const std::string& repo,
                                               const ref_names::BranchName& branch,
                                               const std::optional<std::string>& tracked_before);

/// The commit `ref` names (full id), or none when it names nothing.
Result<std::optional<std::string>> resolve(const process::Process& process, const std::string& repo,
                                           const std::string& ref);

}  // namespace tolvane_lib::left_behind
