#include "git/checkout.h"

#include <charconv>

#include "base/ascii.h"
#include "base/text.h"
#include "git/git_runner.h"
#include "git/left_behind.h"
#include "git/origin_record.h"
#include "git/ref_names.h"
#include "git/set_aside.h"

namespace tolvane_lib::checkout {

namespace {

constexpr std::string_view kRemote = "origin";

using git_runner::run_git;
using git_runner::run_git_transfer;

AppError step_failure(std::string command, const process::ProcessOutput& output) {
  return git_runner::trimmed_process_failure(std::move(command), output);
}

/// The branch the tree is on; none on a detached head or when git cannot tell.
std::optional<std::string> current_branch(const process::Process& process,
                                          const std::string& repo) {
  // The full name: a short one reads "heads/<name>" when a tag has the branch's name. A
  // detached head answers "HEAD".
  auto head = run_git(process, repo, {"rev-parse", "--symbolic-full-name", "HEAD"});
  if (!head || head->code != 0) return std::nullopt;
  return ref_names::local_branch_of(ascii::trim(head->stdout_text));
}

/// How far local B and origin/B have moved apart.
struct Divergence {
  unsigned long origin_only = 0;
  unsigned long local_only = 0;
};

/// Parses "<left>\t<right>\n" of rev-list --left-right --count.
std::optional<Divergence> parse_counts(std::string_view text) {
  text = ascii::trim(text);
  size_t tab = text.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  Divergence d;
  auto left = std::from_chars(text.data(), text.data() + tab, d.origin_only);
  auto right = std::from_chars(text.data() + tab + 1, text.data() + text.size(), d.local_only);
  if (left.ec != std::errc() || left.ptr != text.data() + tab || right.ec != std::errc() ||
      right.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return d;
}

/// How many commits of local B were never on origin: reachable from B but from no value
/// origin/B is known to have had (left_behind::origin_values). A branch origin rewrote (a
/// rebased pull request) leaves its old commits on B; they were origin's, not the user's,
/// whether that value came from this checkout's fetch or an earlier one (a Refresh).
Result<unsigned long> commits_origin_never_had(const process::Process& process,
                                               const std::string& repo,
                                               const ref_names::BranchName& branch,
                                               const std::vector<std::string>& known_origin) {
  std::string revisions = branch.local_ref() + "\n^" + branch.remote_ref(kRemote) + "\n";
  for (const auto& sha : known_origin) revisions += "^" + sha + "\n";
  // --ignore-missing: a former tip whose objects were pruned since counts for nothing.
  auto counted = run_git(process, repo, {"rev-list", "--count", "--ignore-missing", "--stdin"},
                         revisions);
  if (!counted) return unexpected(std::move(counted).error());
  const std::string command =
      "git rev-list --count " + branch.str() + " --not origin/" + branch.str();
  if (counted->code != 0) return unexpected(step_failure(command, *counted));
  unsigned long n = 0;
  std::string_view text = ascii::trim(counted->stdout_text);
  auto parsed = std::from_chars(text.data(), text.data() + text.size(), n);
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) {
    return unexpected(
        AppError::process(command, counted->code, std::string(text::first_line_trimmed(text))));
  }
  return n;
}

/// True when HEAD is the branch `local` at the commit `target` names: the switch took place,
/// whatever git's exit code says (a post-checkout hook fails after the switch).
bool head_stands_at(const process::Process& process, const std::string& repo, const std::string& local,
                    const std::string& target) {
  auto branch = run_git(process, repo, {"symbolic-ref", "--quiet", "HEAD"});
  if (!branch || branch->code != 0 || ascii::trim(branch->stdout_text) != local) return false;
  auto commits = run_git(process, repo, {"rev-parse", "--verify", "--quiet", "--end-of-options", "HEAD"});
  auto wanted = run_git(process, repo, {"rev-parse", "--verify", "--quiet", "--end-of-options", target});
  if (!commits || !wanted || commits->code != 0 || wanted->code != 0) return false;
  const std::string_view at = ascii::trim(commits->stdout_text);
  return !at.empty() && at == ascii::trim(wanted->stdout_text);
}

/// Where a switch left the tree: its head, what git said when it reported a failure after
/// switching, and whether origin has the branch.
struct Switched {
  std::string head_sha;
  std::optional<std::string> warning;
  std::vector<left_behind::KeptCommit> kept;
  bool on_origin = true;
  std::optional<left_behind::KeptCommit> set_aside;
  std::vector<std::string> set_aside_files;
};

/// What a forced switch to `target` would overwrite or discard, kept first; none when nothing is
/// in the way.
struct SetAside {
  std::optional<left_behind::KeptCommit> kept;
  std::vector<std::string> files;
};

Result<SetAside> keep_what_is_in_the_way(const process::Process& process, const std::string& repo,
                                         const ref_names::BranchName& branch, const std::string& target) {
  auto files = set_aside::in_the_way(process, repo, target, true);
  if (!files) return unexpected(std::move(files).error());
  if (files->empty()) return SetAside{};
  // Kept with the branch the work was done on; a detached tree's with the branch opened.
  auto on = current_branch(process, repo);
  auto owner = on ? ref_names::BranchName::parse(*on) : Result<ref_names::BranchName>(branch);
  const ref_names::BranchName& keeper = owner ? *owner : branch;
  auto kept = set_aside::keep(process, repo, keeper, *files, "Working-tree changes set aside before opening " + branch.str());
  if (!kept) return unexpected(std::move(kept).error());
  return SetAside{std::move(*kept), std::move(*files)};
}

Result<std::string> read_head(const process::Process& process, const std::string& repo) {
  auto head = run_git(process, repo, {"rev-parse", "HEAD"});
  if (!head) return unexpected(std::move(head).error());
  if (head->code != 0) return unexpected(step_failure("git rev-parse HEAD", *head));
  return std::string(ascii::trim(head->stdout_text));
}

/// Checks the local branch out as it is, keeping every commit on it.
Result<Switched> switch_to_local(const process::Process& process, const std::string& repo,
                                 const ref_names::BranchName& branch) {
  const std::string& b = branch.str();
  const std::string local = branch.local_ref();
  std::optional<std::string> warning;
  auto aside = keep_what_is_in_the_way(process, repo, branch, local);
  if (!aside) return unexpected(std::move(aside).error());
  auto switched = run_git(process, repo, {"checkout", "--force", b, "--"});
  if (!switched) return unexpected(std::move(switched).error());
  if (switched->code != 0) {
    if (!head_stands_at(process, repo, local, local)) {
      return unexpected(git_runner::reasoned_failure("git checkout --force " + b, *switched));
    }
    warning = git_runner::failure_reason(switched->stderr_text);
  }
  auto head = read_head(process, repo);
  if (!head) return unexpected(std::move(head).error());
  return Switched{std::move(*head), std::move(warning), {}, true, std::move(aside->kept), std::move(aside->files)};
}

/// Steps 2 to 4 once the name is known good: fetch, switch, read the head.
Result<Switched> fetch_and_switch(const process::Process& process, const std::string& repo,
                                     const ref_names::BranchName& branch) {
  const std::string& b = branch.str();
  const std::string local = branch.local_ref();
  const std::string tracking = branch.remote_ref(kRemote);
  // Where origin's branch was before this fetch: a former tip of origin's even when its
  // reflog is off. Unknown when it cannot be read.
  std::optional<std::string> tracked_before;
  auto before = run_git(process, repo, {"rev-parse", "--verify", "--quiet", "--end-of-options", tracking});
  if (!before) return unexpected(std::move(before).error());
  if (before->code == 0 && !ascii::trim(before->stdout_text).empty()) {
    tracked_before = std::string(ascii::trim(before->stdout_text));
  }
  auto fetched = run_git_transfer(process, repo,
                         {"fetch", "--end-of-options", std::string(kRemote),
                          "+" + local + ":" + tracking});
  if (!fetched) return unexpected(std::move(fetched).error());
  if (fetched->code != 0) {
    AppError failure = AppError::git_fetch(git_runner::failure_reason(fetched->stderr_text));
    // Origin lacks the branch (deleted there, or never pushed): the clone's own copy still
    // holds the user's work and opens as it is, said to be gone from origin.
    if (!text::contains_any(fetched->stderr_text,
                            {"couldn't find remote ref", "Couldn't find remote ref"})) {
      return unexpected(std::move(failure));
    }
    auto local_only = run_git(process, repo, {"rev-parse", "--verify", "--quiet", "--end-of-options", local});
    if (!local_only) return unexpected(std::move(local_only).error());
    if (local_only->code != 0) return unexpected(std::move(failure));
    auto switched = switch_to_local(process, repo, branch);
    if (!switched) return unexpected(std::move(switched).error());
    switched->on_origin = false;
    return switched;
  }

  // A former tip of origin's that the fetch replaced stays known as origin's.
  auto fetched_tip = left_behind::resolve(process, repo, tracking);
  if (!fetched_tip) return unexpected(std::move(fetched_tip).error());
  auto noted = origin_record::note_replaced(process, repo, branch, tracked_before, *fetched_tip);
  if (!noted) return unexpected(std::move(noted).error());
  // A commit-only save or a commit made in a terminal lives only on the local branch; a
  // reset to origin would drop it, so the local branch is compared with origin first.
  std::optional<Divergence> divergence;
  auto exists = run_git(process, repo, {"rev-parse", "--verify", "--quiet", "--end-of-options", local});
  if (!exists) return unexpected(std::move(exists).error());
  // Exit 1 means no such branch; any other failure must not be read as one, or the reset
  // below would run over commits it never looked at.
  if (exists->code != 0 && exists->code != 1) {
    return unexpected(step_failure("git rev-parse --verify " + local, *exists));
  }
  if (exists->code == 0) {
    const std::string range = tracking + "..." + local;
    auto counted = run_git(process, repo,
                           {"rev-list", "--left-right", "--count", "--end-of-options", range});
    if (!counted) return unexpected(std::move(counted).error());
    const std::string command = "git rev-list --left-right --count origin/" + b + "..." + b;
    if (counted->code != 0) return unexpected(step_failure(command, *counted));
    divergence = parse_counts(counted->stdout_text);
    if (!divergence) {
      return unexpected(AppError::process(command, counted->code,
                                          std::string(text::first_line_trimmed(counted->stdout_text))));
    }
  }
  // Commits the local branch holds and origin's lacks: kept on the branch while origin is
  // behind them and some were never origin's (unpushed work); otherwise origin's tip wins and
  // every commit that leaves the branch is kept under a ref of the app's own and named.
  bool keep_local = false;
  std::vector<left_behind::KeptCommit> kept;
  if (divergence && divergence->local_only > 0) {
    auto known = left_behind::origin_values(process, repo, branch, tracked_before);
    if (!known) return unexpected(std::move(known).error());
    auto recorded = origin_record::tips(process, repo, branch);
    if (!recorded) return unexpected(std::move(recorded).error());
    known->insert(known->end(), recorded->begin(), recorded->end());
    auto own = commits_origin_never_had(process, repo, branch, *known);
    if (!own) return unexpected(std::move(own).error());
    if (divergence->origin_only == 0 && *own > 0) {
      keep_local = true;
    } else {
      auto local_tip = left_behind::resolve(process, repo, local);
      if (!local_tip) return unexpected(std::move(local_tip).error());
      auto new_tip = left_behind::resolve(process, repo, tracking);
      if (!new_tip) return unexpected(std::move(new_tip).error());
      if (!*local_tip || !*new_tip) return unexpected(ref_names::ref_not_found());
      auto saved = left_behind::keep_left_behind(process, repo, branch, **local_tip, **new_tip);
      if (!saved) return unexpected(std::move(saved).error());
      kept = std::move(*saved);
    }
  }

  std::optional<std::string> warning;
  SetAside aside;
  if (keep_local) {
    auto switched = switch_to_local(process, repo, branch);
    if (!switched) return unexpected(std::move(switched).error());
    switched->kept = std::move(kept);
    return switched;
  } else {
    auto kept_aside = keep_what_is_in_the_way(process, repo, branch, tracking);
    if (!kept_aside) return unexpected(std::move(kept_aside).error());
    aside = std::move(*kept_aside);
    // checkout takes no --end-of-options before a start point (git 2.39 then reads it as a
    // path); the validated name, a full-ref start point and "--" keep every operand a ref.
    auto reset = run_git(process, repo, {"checkout", "--force", "-B", b, tracking, "--"});
    if (!reset) return unexpected(std::move(reset).error());
    if (reset->code != 0) {
      if (!head_stands_at(process, repo, local, tracking)) {
        return unexpected(git_runner::reasoned_failure("git checkout --force -B " + b + " origin/" + b, *reset));
      }
      warning = git_runner::failure_reason(reset->stderr_text);
    }
  }

  auto head = read_head(process, repo);
  if (!head) return unexpected(std::move(head).error());
  return Switched{std::move(*head), std::move(warning), std::move(kept), true, std::move(aside.kept), std::move(aside.files)};
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const CheckoutOutcome& outcome) {
  j = nlohmann::ordered_json::object();
  j["branch"] = outcome.branch;
  j["action"] = "switched";
  j["fromBranch"] = outcome.from_branch ? nlohmann::ordered_json(*outcome.from_branch)
                                        : nlohmann::ordered_json(nullptr);
  j["headSha"] = outcome.head_sha;
  j["warning"] = outcome.warning ? nlohmann::ordered_json(*outcome.warning) : nlohmann::ordered_json(nullptr);
  j["kept"] = outcome.kept;
  j["onOrigin"] = outcome.on_origin;
  if (outcome.set_aside) {
    j["setAside"] = nlohmann::ordered_json{{"ref", outcome.set_aside->ref}, {"files", outcome.set_aside_files}};
  } else {
    j["setAside"] = nullptr;
  }
}

Result<CheckoutOutcome> checkout_branch_with(const process::Process& process,
                                             const std::string& repo, const std::string& branch,
                                             const EventSink& events) {
  auto name = ref_names::BranchName::parse(branch);
  if (!name) return unexpected(std::move(name).error());
  std::optional<std::string> from = current_branch(process, repo);
  const std::string from_field = from ? *from : "(detached)";

  auto head = fetch_and_switch(process, repo, *name);
  if (!head) {
    events(logging::Level::Warn, kLogTarget,
           {{"message", "branch_checkout failed"},
            {"from_branch", from_field},
            {"to_branch", branch},
            {"error_kind", std::string(kind_name(head.error().kind()))}});
    return unexpected(std::move(head).error());
  }
  events(logging::Level::Info, kLogTarget,
         {{"message", "branch_checkout succeeded"},
          {"from_branch", from_field},
          {"to_branch", branch},
          {"head_sha", head->head_sha},
          {"action", "switched"}});
  return CheckoutOutcome{branch, std::move(from), std::move(head->head_sha), std::move(head->warning),
                         std::move(head->kept), head->on_origin, std::move(head->set_aside),
                         std::move(head->set_aside_files)};
}

Result<CheckoutOutcome> checkout_branch(const std::string& repo_path, const std::string& branch) {
  return checkout_branch_with(process::SystemProcess{}, repo_path, branch,
                              [](logging::Level level, std::string_view target,
                                 std::vector<logging::Field> fields) {
                                logging::emit(level, target, std::move(fields));
                              });
}

}  // namespace tolvane_lib::checkout
