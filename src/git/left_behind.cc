#include "git/left_behind.h"

#include <set>
#include <string_view>

#include "base/ascii.h"
#include "git/git_runner.h"

namespace tolvane_lib::left_behind {

namespace {

constexpr std::string_view kRemote = "origin";

using git_runner::run_git;

bool is_object_id(std::string_view sha) {
  return (sha.size() == 40 || sha.size() == 64) &&
         sha.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

/// Each line of `text` split at its first tab: (object id, rest), skipping lines that hold no id.
std::vector<std::pair<std::string, std::string>> id_lines(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    size_t tab = line.find('\t');
    std::string_view sha = ascii::trim(line.substr(0, tab));
    if (!is_object_id(sha)) continue;
    std::string rest = tab == std::string_view::npos ? "" : std::string(line.substr(tab + 1));
    lines.emplace_back(std::string(sha), std::move(rest));
  }
  return lines;
}

/// The local branch's reflog: (new value, what moved it), newest first; empty without one.
Result<std::vector<std::pair<std::string, std::string>>> local_reflog(const process::Process& process,
                                                                       const std::string& repo,
                                                                       const ref_names::BranchName& branch) {
  auto log = run_git(process, repo,
                     {"log", "--walk-reflogs", "--format=%H%x09%gs", "--end-of-options", branch.local_ref(), "--"});
  if (!log) return unexpected(std::move(log).error());
  // A branch without a reflog lists nothing; a failure is a failure.
  if (log->code != 0) {
    return unexpected(git_runner::trimmed_process_failure("git log --walk-reflogs " + branch.str(), *log));
  }
  return id_lines(log->stdout_text);
}

/// True when a local reflog entry set the branch from origin's: the app's checkout (-B), a
/// clone, a reset or fast-forward onto the remote-tracking ref.
bool moved_from_origin(std::string_view what, const ref_names::BranchName& branch) {
  const std::string tracking = branch.remote_ref(kRemote);
  return starts_with(what, "clone: from") || starts_with(what, "branch: Created from " + tracking) ||
         starts_with(what, "branch: Reset to " + tracking) ||
         starts_with(what, "reset: moving to " + tracking) ||
         starts_with(what, "merge " + tracking + ": Fast-forward");
}

/// True when a local reflog entry records a commit made in this clone.
bool made_here(std::string_view what) {
  return starts_with(what, "commit") || starts_with(what, "cherry-pick") || starts_with(what, "revert");
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Kept& kept) {
  j = nlohmann::ordered_json::object();
  j["ref"] = kept.ref;
  auto commits = nlohmann::ordered_json::array();
  for (const auto& c : kept.commits) {
    nlohmann::ordered_json one = nlohmann::ordered_json::object();
    one["sha"] = c.sha;
    one["subject"] = c.subject;
    commits.push_back(std::move(one));
  }
  j["commits"] = std::move(commits);
}

Result<std::optional<std::string>> resolve(const process::Process& process, const std::string& repo,
                                           const std::string& ref) {
  auto got = run_git(process, repo, {"rev-parse", "--verify", "--quiet", "--end-of-options", ref});
  if (!got) return unexpected(std::move(got).error());
  std::string_view sha = ascii::trim(got->stdout_text);
  if (got->code != 0 || !is_object_id(sha)) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(sha)};
}

Result<std::vector<std::string>> origin_values(const process::Process& process, const std::string& repo,
                                               const ref_names::BranchName& branch,
                                               const std::optional<std::string>& tracked_before) {
  const std::string tracking = branch.remote_ref(kRemote);
  std::vector<std::string> values;
  if (tracked_before) values.push_back(*tracked_before);
  auto reflog = run_git(process, repo,
                        {"log", "--walk-reflogs", "--format=%H", "--end-of-options", tracking, "--"});
  if (!reflog) return unexpected(std::move(reflog).error());
  if (reflog->code != 0) {
    return unexpected(git_runner::trimmed_process_failure("git log --walk-reflogs origin/" + branch.str(), *reflog));
  }
  size_t entries = 0;
  for (auto& [sha, rest] : id_lines(reflog->stdout_text)) {
    values.push_back(sha);
    ++entries;
  }
  // Each entry lists its new value; the oldest one's old value (a branch that existed at clone
  // time has no entry for it) was origin's too.
  if (entries > 0) {
    auto oldest = resolve(process, repo, tracking + "@{" + std::to_string(entries) + "}");
    if (!oldest) return unexpected(std::move(oldest).error());
    if (*oldest) values.push_back(**oldest);
  }
  auto local = local_reflog(process, repo, branch);
  if (!local) return unexpected(std::move(local).error());
  for (auto& [sha, what] : *local) {
    if (moved_from_origin(what, branch)) values.push_back(sha);
  }
  return values;
}

Result<std::vector<KeptCommit>> users_commits_left_behind(const process::Process& process,
                                                          const std::string& repo,
                                                          const ref_names::BranchName& branch,
                                                          const std::string& local_tip,
                                                          const std::string& new_tip,
                                                          const std::vector<std::string>& known_origin) {
  auto dropped = run_git(process, repo,
                         {"log", "--reverse", "--format=%H%x09%s", "--end-of-options", local_tip, "^" + new_tip, "--"});
  if (!dropped) return unexpected(std::move(dropped).error());
  if (dropped->code != 0) {
    return unexpected(git_runner::trimmed_process_failure("git log " + branch.str() + " --not origin/" + branch.str(), *dropped));
  }
  auto dropped_lines = id_lines(dropped->stdout_text);
  if (dropped_lines.empty()) return std::vector<KeptCommit>{};
  std::string revisions = local_tip + "\n^" + new_tip + "\n";
  for (const auto& sha : known_origin) revisions += "^" + sha + "\n";
  // --ignore-missing: a former tip whose objects were pruned since counts for nothing.
  auto unknown = run_git(process, repo, {"rev-list", "--ignore-missing", "--stdin"}, revisions);
  if (!unknown) return unexpected(std::move(unknown).error());
  if (unknown->code != 0) {
    return unexpected(git_runner::trimmed_process_failure("git rev-list " + branch.str() + " --not origin/" + branch.str(), *unknown));
  }
  auto local = local_reflog(process, repo, branch);
  if (!local) return unexpected(std::move(local).error());

  std::set<std::string> users;
  for (const auto& [sha, rest] : id_lines(unknown->stdout_text)) users.insert(sha);
  for (const auto& [sha, what] : *local) {
    if (made_here(what)) users.insert(sha);
  }
  std::vector<KeptCommit> kept;
  for (auto& [sha, subject] : dropped_lines) {
    if (users.count(sha)) kept.push_back({sha, subject});
  }
  return kept;
}

Result<std::string> keep_tip(const process::Process& process, const std::string& repo,
                             const ref_names::BranchName& branch, const std::string& tip) {
  const std::string ref = "refs/tolvane/kept/" + branch.str() + "/" + tip;
  auto kept = run_git(process, repo, {"update-ref", "-m", "kept before the branch moved", ref, tip});
  if (!kept) return unexpected(std::move(kept).error());
  if (kept->code != 0) return unexpected(git_runner::trimmed_process_failure("git update-ref " + ref, *kept));
  return ref;
}

}  // namespace tolvane_lib::left_behind
