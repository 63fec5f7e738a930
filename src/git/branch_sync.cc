#include "git/branch_sync.h"

#include "base/ascii.h"
#include "base/text.h"
#include "git/git_runner.h"
#include "git/ref_names.h"

namespace tolvane_lib::branch_sync {

namespace {

constexpr std::string_view kRemote = "origin";

using git_runner::run_git;

bool names_no_such_branch(std::string_view stderr_text) {
  return stderr_text.find("couldn't find remote ref") != std::string_view::npos ||
         stderr_text.find("Couldn't find remote ref") != std::string_view::npos;
}

/// True when `ancestor` is an ancestor of (or equal to) `of`.
Result<bool> is_ancestor(const process::Process& process, const std::string& repo,
                         const std::string& ancestor, const std::string& of) {
  auto out = run_git(process, repo, {"merge-base", "--is-ancestor", ancestor, of});
  if (!out) return unexpected(std::move(out).error());
  if (out->code == 0) return true;
  if (out->code == 1) return false;
  return unexpected(git_runner::trimmed_process_failure("git merge-base --is-ancestor", *out));
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const SyncOutcome& outcome) {
  j = nlohmann::ordered_json::object();
  switch (outcome.state) {
    case SyncState::Current: j["state"] = "current"; break;
    case SyncState::FastForwarded: j["state"] = "fastForwarded"; break;
    case SyncState::MovedOver: j["state"] = "movedOver"; break;
    case SyncState::NotOnOrigin: j["state"] = "notOnOrigin"; break;
  }
  j["headSha"] = outcome.head_sha;
  j["kept"] = outcome.kept;
}

Result<SyncOutcome> sync_branch_with(const process::Process& process, const std::string& repo,
                                     const std::string& branch) {
  auto name = ref_names::BranchName::parse(branch);
  if (!name) return unexpected(std::move(name).error());
  const std::string local = name->local_ref();
  const std::string tracking = name->remote_ref(kRemote);

  auto on = run_git(process, repo, {"symbolic-ref", "--quiet", "HEAD"});
  if (!on) return unexpected(std::move(on).error());
  if (on->code != 0 || ascii::trim(on->stdout_text) != local) {
    return unexpected(AppError::unexpected("The working tree is not on `" + branch + "`. Open the branch again before saving."));
  }
  auto tracked_before = left_behind::resolve(process, repo, tracking);
  if (!tracked_before) return unexpected(std::move(tracked_before).error());

  auto fetched = git_runner::run_git_transfer(
      process, repo, {"fetch", "--end-of-options", std::string(kRemote), "+" + local + ":" + tracking});
  if (!fetched) return unexpected(std::move(fetched).error());
  auto local_tip = left_behind::resolve(process, repo, local);
  if (!local_tip) return unexpected(std::move(local_tip).error());
  const std::string head = local_tip->value_or("");
  if (fetched->code != 0) {
    // A branch origin never had (or no longer has) is the push's to create.
    if (names_no_such_branch(fetched->stderr_text)) {
      return SyncOutcome{SyncState::NotOnOrigin, head, {}};
    }
    return unexpected(AppError::git_fetch(std::string(text::first_line_trimmed(fetched->stderr_text))));
  }
  auto origin_tip = left_behind::resolve(process, repo, tracking);
  if (!origin_tip) return unexpected(std::move(origin_tip).error());
  if (!*local_tip || !*origin_tip) return unexpected(ref_names::ref_not_found());

  auto behind = is_ancestor(process, repo, **origin_tip, **local_tip);
  if (!behind) return unexpected(std::move(behind).error());
  if (*behind) return SyncOutcome{SyncState::Current, head, {}};

  auto forward = is_ancestor(process, repo, **local_tip, **origin_tip);
  if (!forward) return unexpected(std::move(forward).error());
  std::vector<left_behind::KeptCommit> kept;
  if (*forward) {
    auto merged = run_git(process, repo, {"merge", "--ff-only", "--no-edit", tracking});
    if (!merged) return unexpected(std::move(merged).error());
    if (merged->code != 0) {
      return unexpected(git_runner::reasoned_failure("git merge --ff-only origin/" + branch, *merged));
    }
  } else {
    // Kept whoever made them: the move is the save's, not the user's choice.
    auto saved = left_behind::keep_left_behind(process, repo, *name, **local_tip, **origin_tip);
    if (!saved) return unexpected(std::move(saved).error());
    kept = std::move(*saved);
    // --keep: uncommitted changes stay, and a move that would overwrite one is refused.
    auto reset = run_git(process, repo, {"reset", "--keep", tracking, "--"});
    if (!reset) return unexpected(std::move(reset).error());
    if (reset->code != 0) {
      return unexpected(git_runner::reasoned_failure("git reset --keep origin/" + branch, *reset));
    }
  }
  return SyncOutcome{*forward ? SyncState::FastForwarded : SyncState::MovedOver, **origin_tip, std::move(kept)};
}

Result<SyncOutcome> git_sync_branch(const std::string& repo_path, const std::string& branch) {
  return sync_branch_with(process::SystemProcess{}, repo_path, branch);
}

}  // namespace tolvane_lib::branch_sync
