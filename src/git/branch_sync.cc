/*
 * Brings the checked-out branch up to origin's tip before a save. It fetches, then compares the
 * local tip with the fetched one: equal tips or purely unpushed work need no move, a local tip
 * behind origin's is fast-forwarded, and anything else is kept under a ref and reset over. Commits
 * that would leave the branch are split into those origin once held and those it never held, using
 * the recorded former tips. Early returns report why the branch stayed where it was. The order
 * matters: the old tracking value is read before the fetch, and work is kept before anything
 * overwrites it.
 */
#include "git/branch_sync.h"

#include <set>

#include "base/ascii.h"
#include "base/text.h"
#include "git/git_runner.h"
#include "git/origin_record.h"
#include "git/ref_names.h"
#include "git/save_stop.h"
#include "git/set_aside.h"

namespace tolvane_lib::branch_sync {

namespace {

constexpr std::string_view kRemote = "origin";

using git_runner::run_git;


// The exit code of git fetch does not tell a missing branch from an unreachable remote, so the
// message has to. Either case of the first letter counts.
bool names_no_such_branch(std::string_view stderr_text) {
  return text::contains_any(stderr_text, {"couldn't find remote ref", "Couldn't find remote ref"});
}

/// True when `ancestor` is an ancestor of (or equal to) `of`.
Result<bool> is_ancestor(const process::Process& process, const std::string& repo,
                         const std::string& ancestor, const std::string& of) {
  auto out = run_git(process, repo, {"merge-base", "--is-ancestor", ancestor, of});
  if (!out) return unexpected(std::move(out).error());
  if (out->code == 0) return true;
  // Code 1 is git's plain "no". Other codes, such as 128 for a bad object, are failures; read as
  // "no" they would send the caller towards a reset instead of a fast-forward.
  if (out->code == 1) return false;
  return unexpected(git_runner::trimmed_process_failure("git merge-base --is-ancestor", *out));
}

/// The commits `revisions` (rev-list's --stdin lines) select, oldest first, with their subjects.
Result<std::vector<NamedCommit>> commits_of(const process::Process& process, const std::string& repo,
                                           const std::string& revisions, const std::string& command) {
  // --ignore-missing: a former tip whose objects were pruned since counts for nothing.
  auto out = run_git(process, repo, {"log", "--reverse", "--format=%H%x09%s", "--ignore-missing", "--stdin", "--"}, revisions);
  if (!out) return unexpected(std::move(out).error());
  if (out->code != 0) return unexpected(git_runner::trimmed_process_failure(command, *out));
  std::vector<NamedCommit> commits;
  for (std::string_view line : text::split_lines(out->stdout_text)) {
    // The first tab ends the hash, which has none itself, so later tabs stay in the subject:
    // "ab12\tFix\ttypo" gives "ab12" and "Fix\ttypo".
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    commits.push_back({std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
  }
  return commits;
}

/// The files `commits` change that are not translation files: a ".json" file inside one of `folders`.
Result<std::vector<std::string>> outside_translations(const process::Process& process, const std::string& repo,
                                                      const std::vector<NamedCommit>& commits,
                                                      const std::vector<std::string>& folders) {
  std::string input;
  for (const auto& c : commits) input += c.sha + "\n";
  // --root makes a parentless commit list its files, -z keeps unusual names unquoted, and
  // --no-renames lists a moved file under both its old and its new path, so a move out of a
  // translation folder shows up.
  auto out = run_git(process, repo, {"diff-tree", "--stdin", "--root", "-r", "-z", "--no-commit-id", "--name-only", "--no-renames"}, input);
  if (!out) return unexpected(std::move(out).error());
  if (out->code != 0) return unexpected(git_runner::trimmed_process_failure("git diff-tree", *out));
  // A path changed by several commits is reported once, and the result comes out sorted.
  std::set<std::string> outside;
  std::string_view rest = out->stdout_text;
  while (!rest.empty()) {
    size_t end = rest.find('\0');
    std::string_view path = rest.substr(0, end);
    // Steps past the NUL as well; a last piece without one uses up the rest, which ends the loop.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (path.empty() || path.find('\n') != std::string_view::npos) continue;
    bool translation = false;
    if (path.size() > 5 && path.substr(path.size() - 5) == ".json") {
      // Taken by value because the trimming below edits it.
      for (std::string folder : folders) {
        while (folder.starts_with("./")) folder.erase(0, 2);
        while (!folder.empty() && folder.back() == '/') folder.pop_back();
        // The added slash keeps a folder from matching a longer sibling: "./locales/" is trimmed
        // to "locales", which covers "locales/de.json" but not "locales-old/de.json". An empty
        // folder or "." stands for the whole repository, so there each ".json" path passes.
        if (folder.empty() || folder == "." || path.starts_with(folder + "/")) translation = true;
      }
    }
    if (!translation) outside.insert(std::string(path));
  }
  return std::vector<std::string>(outside.begin(), outside.end());
}

SyncOutcome outcome_of(SyncState state, std::string head) {
  SyncOutcome outcome;
  outcome.state = state;
  outcome.head_sha = std::move(head);
  return outcome;
}

}  // namespace

// The keys after the switch are written whatever the state, so a reader finds empty values or a
// null setAsideRef instead of absent keys.
void to_json(nlohmann::ordered_json& j, const SyncOutcome& outcome) {
  j = nlohmann::ordered_json::object();
  switch (outcome.state) {
    case SyncState::Current: j["state"] = "current"; break;
    case SyncState::FastForwarded: j["state"] = "fastForwarded"; break;
    case SyncState::MovedOver: j["state"] = "movedOver"; break;
    case SyncState::NotOnOrigin: j["state"] = "notOnOrigin"; break;
    case SyncState::TreeInTheWay: j["state"] = "treeInTheWay"; break;
    case SyncState::WouldMove: j["state"] = "wouldMove"; break;
  }
  auto commits = [](const std::vector<NamedCommit>& list) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& c : list) array.push_back(nlohmann::ordered_json{{"sha", c.sha}, {"subject", c.subject}});
    return array;
  };
  j["headSha"] = outcome.head_sha;
  j["kept"] = outcome.kept;
  j["carried"] = commits(outcome.carried);
  j["dropped"] = commits(outcome.dropped);
  j["files"] = outcome.files;
  j["setAsideRef"] = outcome.set_aside_ref ? nlohmann::ordered_json(*outcome.set_aside_ref) : nlohmann::ordered_json(nullptr);
  j["outside"] = outcome.outside;
}

Result<SyncOutcome> sync_branch_with(const process::Process& process, const std::string& repo,
                                     const std::string& branch, const SyncOptions& options) {
  auto name = ref_names::BranchName::parse(branch);
  if (!name) return unexpected(std::move(name).error());
  const std::string local = name->local_ref();
  const std::string tracking = name->remote_ref(kRemote);

  auto on = run_git(process, repo, {"symbolic-ref", "--quiet", "HEAD"});
  if (!on) return unexpected(std::move(on).error());
  // The merge and reset below act on whatever HEAD names, so going on from another branch would
  // move the wrong one. A detached HEAD makes symbolic-ref exit non-zero and stops here too.
  if (on->code != 0 || ascii::trim(on->stdout_text) != local) {
    return unexpected(AppError::unexpected("The working tree is not on `" + branch + "`. Open the branch again before saving."));
  }
  // Has to be read before the fetch, whose "+" refspec overwrites this ref even when origin's
  // history was rewritten.
  auto tracked_before = left_behind::resolve(process, repo, tracking);
  if (!tracked_before) return unexpected(std::move(tracked_before).error());

  auto fetched = git_runner::run_git_transfer(
      process, repo, {"fetch", "--end-of-options", std::string(kRemote), "+" + local + ":" + tracking}, std::nullopt,
      options.stop);
  if (!fetched) return unexpected(std::move(fetched).error());
  auto local_tip = left_behind::resolve(process, repo, local);
  if (!local_tip) return unexpected(std::move(local_tip).error());
  // Empty when the branch has no commit yet. That can reach the caller in a NotOnOrigin outcome;
  // the later paths have passed the check that both tips exist.
  const std::string head = local_tip->value_or("");
  if (fetched->code != 0) {
    // A branch origin never had (or no longer has): the save decides whether to push it.
    if (names_no_such_branch(fetched->stderr_text)) {
      auto noted = origin_record::note_replaced(process, repo, *name, *tracked_before, std::nullopt);
      if (!noted) return unexpected(std::move(noted).error());
      return outcome_of(SyncState::NotOnOrigin, head);
    }
    return unexpected(AppError::git_fetch(git_runner::failure_reason(fetched->stderr_text)));
  }
  auto origin_tip = left_behind::resolve(process, repo, tracking);
  if (!origin_tip) return unexpected(std::move(origin_tip).error());
  if (!*local_tip || !*origin_tip) return unexpected(ref_names::ref_not_found());
  const std::string& mine = **local_tip;
  const std::string& theirs = **origin_tip;
  // Noted before the comparison, so the replaced tip is on record even when this run returns
  // without moving the branch.
  auto noted = origin_record::note_replaced(process, repo, *name, *tracked_before, theirs);
  if (!noted) return unexpected(std::move(noted).error());

  if (mine == theirs) return outcome_of(SyncState::Current, head);
  auto forward = is_ancestor(process, repo, mine, theirs);
  if (!forward) return unexpected(std::move(forward).error());

  // Filled in as if the move will succeed, with origin's tip as the head. A return that leaves the
  // branch alone must therefore restore the local tip or build a fresh outcome.
  SyncOutcome outcome = outcome_of(*forward ? SyncState::FastForwarded : SyncState::MovedOver, theirs);
  if (!*forward) {
    // Every commit that would leave the branch, and of those the ones origin never held.
    auto leaving = commits_of(process, repo, mine + "\n^" + theirs + "\n", "git log " + branch + " --not origin/" + branch);
    if (!leaving) return unexpected(std::move(leaving).error());
    if (leaving->empty()) return outcome_of(SyncState::Current, head);
    auto known = left_behind::origin_values(process, repo, *name, *tracked_before);
    if (!known) return unexpected(std::move(known).error());
    auto recorded = origin_record::tips(process, repo, *name);
    if (!recorded) return unexpected(std::move(recorded).error());
    // Excluding a former tip also excludes its ancestors. With local history A-B-C-D, origin now
    // at A-E and B known as a former tip, leaving holds B, C and D, while this second list holds C
    // and D. B is then the one dropped.
    std::string revisions = mine + "\n^" + theirs + "\n";
    for (const auto& sha : *known) revisions += "^" + sha + "\n";
    for (const auto& sha : *recorded) revisions += "^" + sha + "\n";
    auto carried = commits_of(process, repo, revisions, "git log " + branch + " --not origin/" + branch);
    if (!carried) return unexpected(std::move(carried).error());
    std::set<std::string> never;
    for (const auto& c : *carried) never.insert(c.sha);
    for (auto& c : *leaving) {
      if (!never.count(c.sha)) outcome.dropped.push_back(std::move(c));
    }
    outcome.carried = std::move(*carried);
    auto behind = is_ancestor(process, repo, theirs, mine);
    if (!behind) return unexpected(std::move(behind).error());
    // Origin is behind work of the user's alone: the push sends it as it is.
    if (*behind && outcome.dropped.empty()) return outcome_of(SyncState::Current, head);
    // Without a folder list this check is skipped, whereas an empty list makes each file the
    // carried commits change count as outside.
    if (options.translation_folders && !outcome.carried.empty()) {
      auto outside = outside_translations(process, repo, outcome.carried, *options.translation_folders);
      if (!outside) return unexpected(std::move(outside).error());
      if (!outside->empty()) {
        // The local branch and working tree are still untouched, so the head goes back to the
        // local tip. The carried and dropped lists stay in the outcome to show what a move would
        // involve.
        outcome.state = SyncState::WouldMove;
        outcome.head_sha = head;
        outcome.outside = std::move(*outside);
        return outcome;
      }
    }
  }

  auto in_the_way = set_aside::in_the_way(process, repo, theirs, false);
  if (!in_the_way) return unexpected(std::move(in_the_way).error());
  if (!in_the_way->empty()) {
    if (!options.set_aside) {
      // A fresh outcome, so the head is the local tip and the commit lists gathered above are left
      // out.
      SyncOutcome refused = outcome_of(SyncState::TreeInTheWay, head);
      refused.files = std::move(*in_the_way);
      return refused;
    }
    auto kept = set_aside::keep(process, repo, *name, *in_the_way,
                                "Working-tree changes set aside before bringing " + branch + " up to origin's");
    // Clearing waits for this check: if the changes could not be kept, they are still in the
    // working tree.
    if (!kept) return unexpected(std::move(kept).error());
    auto cleared = set_aside::clear(process, repo, *in_the_way);
    if (!cleared) return unexpected(std::move(cleared).error());
    outcome.files = std::move(*in_the_way);
    outcome.set_aside_ref = kept->ref;
  }

  if (*forward) {
    // Git itself refuses this when the branch cannot be fast-forwarded or an uncommitted change
    // would be overwritten.
    auto merged = run_git(process, repo, {"merge", "--ff-only", "--no-edit", tracking});
    if (!merged) return unexpected(std::move(merged).error());
    if (merged->code != 0) {
      return unexpected(git_runner::reasoned_failure("git merge --ff-only origin/" + branch, *merged));
    }
  } else {
    // Kept whoever made them: the move is the save's, not the user's choice.
    auto saved = left_behind::keep_left_behind(process, repo, *name, mine, theirs);
    // The reset must not run unless this succeeded, because afterwards the branch no longer leads
    // to the old commits.
    if (!saved) return unexpected(std::move(saved).error());
    outcome.kept = std::move(*saved);
    // --keep: uncommitted changes stay, and a move that would overwrite one is refused.
    auto reset = run_git(process, repo, {"reset", "--keep", tracking, "--"});
    if (!reset) return unexpected(std::move(reset).error());
    if (reset->code != 0) {
      return unexpected(git_runner::reasoned_failure("git reset --keep origin/" + branch, *reset));
    }
  }
  // The branch now holds nothing origin lacks: former tips of origin's no longer matter for it.
  auto forgotten = origin_record::forget(process, repo, *name);
  // Reached just after a successful merge or reset. The Current, WouldMove and TreeInTheWay
  // returns keep the record, since a later run needs it to tell dropped commits from carried ones.
  if (!forgotten) return unexpected(std::move(forgotten).error());
  return outcome;
}

Result<SyncOutcome> git_sync_branch(const std::string& repo_path, const std::string& branch,
                                    const std::optional<bool>& set_aside,
                                    const std::optional<std::vector<std::string>>& translation_folders) {
  // Must outlive the sync, because options.stop points at the signal it holds.
  save_stop::Claim claim(repo_path);
  SyncOptions options;
  options.set_aside = set_aside.value_or(false);
  options.translation_folders = translation_folders;
  options.stop = &claim.signal();
  return sync_branch_with(process::SystemProcess{}, repo_path, branch, options);
}

}  // namespace tolvane_lib::branch_sync
