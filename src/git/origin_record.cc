/*
 * Keeps former tips as git refs, one per object id, so git's ref store is the only state and
 * nothing lives in memory between calls. A fetch takes two calls: tracking_refs before it, then
 * note_fetch with that list after it. note_fetch finds the refs that moved or went, note_replaced
 * drops the fast-forwards among them, and note writes what is left. tips and forget read the
 * records back through the same listing. A failed git run comes back as an error, and what was
 * written before it stays.
 */
#include "git/origin_record.h"

#include <string_view>

#include "base/ascii.h"
#include "base/text.h"
#include "git/git_runner.h"

namespace tolvane_lib::origin_record {

namespace {

using git_runner::run_git;

constexpr std::string_view kPrefix = "refs/tolvane/origin-had/";
constexpr std::string_view kTracking = "refs/remotes/origin/";

// Lower-case hex of 40 digits (SHA-1) or 64 (SHA-256). records relies on this to tell a record's
// last component from a longer path.
bool is_object_id(std::string_view sha) {
  return (sha.size() == 40 || sha.size() == 64) && sha.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string prefix_of(const ref_names::BranchName& branch) { return std::string(kPrefix) + branch.str() + "/"; }

/// (ref name, object id) of each line "<id> <ref>" that for-each-ref printed.
std::vector<std::pair<std::string, std::string>> ref_lines(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> refs;
  for (std::string_view line : text::split_lines(text)) {
    size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    std::string_view sha = line.substr(0, space);
    if (!is_object_id(sha)) continue;
    refs.emplace_back(std::string(ascii::trim(line.substr(space + 1))), std::string(sha));
  }
  return refs;
}

Result<std::vector<std::pair<std::string, std::string>>> list_refs(const process::Process& process,
                                                                   const std::string& repo, const std::string& prefix) {
  // The id comes first because ref_lines splits at the first space.
  auto out = run_git(process, repo, {"for-each-ref", "--format=%(objectname) %(refname)", "--end-of-options", prefix});
  if (!out) return unexpected(std::move(out).error());
  if (out->code != 0) return unexpected(git_runner::process_failure("git for-each-ref " + prefix, *out));
  return ref_lines(out->stdout_text);
}

/// The records of exactly `branch`: a record of "tr/de/x" also lies under "tr/de/".
Result<std::vector<std::pair<std::string, std::string>>> records(const process::Process& process,
                                                                 const std::string& repo,
                                                                 const ref_names::BranchName& branch) {
  const std::string prefix = prefix_of(branch);
  auto listed = list_refs(process, repo, prefix);
  if (!listed) return unexpected(std::move(listed).error());
  // For branch "tr/de" the listing also brings "refs/tolvane/origin-had/tr/de/x/<id>". Cutting the
  // prefix leaves "x/<id>", which is no id, so that record is left to "tr/de/x"; a bare "<id>" is
  // kept.
  std::erase_if(*listed, [&](const auto& ref) { return !is_object_id(std::string_view(ref.first).substr(prefix.size())); });
  return listed;
}

}  // namespace

Result<Unit> note(const process::Process& process, const std::string& repo, const ref_names::BranchName& branch,
                  const std::string& tip) {
  // The tip is both the name and the value, so noting it twice writes the same ref again, and the
  // ref keeps the commit reachable when git collects garbage.
  const std::string ref = prefix_of(branch) + tip;
  auto out = run_git(process, repo, {"update-ref", "-m", "a former tip of origin's branch", ref, tip});
  if (!out) return unexpected(std::move(out).error());
  if (out->code != 0) return unexpected(git_runner::process_failure("git update-ref " + ref, *out));
  return Unit{};
}

Result<Unit> note_replaced(const process::Process& process, const std::string& repo,
                           const ref_names::BranchName& branch, const std::optional<std::string>& before,
                           const std::optional<std::string>& after) {
  if (!before || before == after) return Unit{};
  if (after) {
    // Exit code 0 means `before` is an ancestor, so a fast-forward lost nothing; 1 means it is
    // not; other codes are real failures, such as an id git does not know.
    auto held = run_git(process, repo, {"merge-base", "--is-ancestor", *before, *after});
    if (!held) return unexpected(std::move(held).error());
    if (held->code == 0) return Unit{};
    if (held->code != 1) return unexpected(git_runner::process_failure("git merge-base --is-ancestor", *held));
  }
  return note(process, repo, branch, *before);
}

Result<std::vector<std::string>> tips(const process::Process& process, const std::string& repo,
                                      const ref_names::BranchName& branch) {
  auto listed = records(process, repo, branch);
  if (!listed) return unexpected(std::move(listed).error());
  std::vector<std::string> shas;
  for (auto& [ref, sha] : *listed) shas.push_back(std::move(sha));
  return shas;
}

Result<Unit> forget(const process::Process& process, const std::string& repo, const ref_names::BranchName& branch) {
  auto listed = records(process, repo, branch);
  if (!listed) return unexpected(std::move(listed).error());
  for (const auto& [ref, sha] : *listed) {
    // Passing the listed id makes git refuse the deletion if the ref has changed since. Deletions
    // run one by one, so an error leaves the later records in place.
    auto out = run_git(process, repo, {"update-ref", "-d", ref, sha});
    if (!out) return unexpected(std::move(out).error());
    if (out->code != 0) return unexpected(git_runner::process_failure("git update-ref -d " + ref, *out));
  }
  return Unit{};
}

Result<std::vector<std::pair<std::string, std::string>>> tracking_refs(const process::Process& process,
                                                                       const std::string& repo) {
  return list_refs(process, repo, std::string(kTracking));
}

Result<Unit> note_fetch(const process::Process& process, const std::string& repo,
                        const std::vector<std::pair<std::string, std::string>>& before) {
  auto now = tracking_refs(process, repo);
  if (!now) return unexpected(std::move(now).error());
  for (const auto& [ref, old_tip] : before) {
    // Stays none when the ref is gone after the fetch, which note_replaced takes as a lost tip.
    std::optional<std::string> tip;
    for (const auto& [name, sha] : *now) {
      if (name == ref) tip = sha;
    }
    if (tip == old_tip) continue;
    // Refs in `before` must start with kTracking, as tracking_refs lists them:
    // "refs/remotes/origin/a/b" gives "a/b", while a ref shorter than the prefix would make substr
    // throw.
    auto branch = ref_names::BranchName::parse(std::string_view(ref).substr(kTracking.size()));
    if (!branch) continue;  // origin/HEAD and names no local branch can have
    auto local = run_git(process, repo, {"rev-parse", "--verify", "--quiet", "--end-of-options", branch->local_ref()});
    if (!local) return unexpected(std::move(local).error());
    if (local->code != 0) continue;
    auto noted = note_replaced(process, repo, *branch, old_tip, tip);
    if (!noted) return unexpected(std::move(noted).error());
  }
  return Unit{};
}

}  // namespace tolvane_lib::origin_record
