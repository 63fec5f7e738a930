/*
 * Finds the commits a branch move would drop, pins each under a ref of its own, and later lists,
 * discards or prunes those refs. No state stays in memory between calls: the refs are the record,
 * read anew through git each time. Keeping has to happen before the branch moves, while the old
 * tip is still known. For the later steps kept_refs reads all the pins and not_on_origin picks
 * those that origin's tracking refs do not reach; listing shows that part and pruning deletes the
 * rest. Nothing here fetches, so "on origin" means as of the last fetch.
 */
#include "git/left_behind.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "base/ascii.h"
#include "base/text.h"
#include "git/git_runner.h"

namespace tolvane_lib::left_behind {

namespace {

// Only this remote counts: a commit that sits on a branch of some other remote is still treated as
// left behind.
constexpr std::string_view kRemote = "origin";

using git_runner::run_git;

// Accepts full ids only, 40 hex digits for SHA-1 or 64 for SHA-256, in lower case as git prints
// them. Abbreviated ids and ref names fail, and so does text starting with "-", which lets checked
// ids go on a git command line without being read as options.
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
    // The last line may lack its newline; removing the whole remainder then ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    size_t tab = line.find('\t');
    std::string_view sha = ascii::trim(line.substr(0, tab));
    if (!is_object_id(sha)) continue;
    // A line that is only an id, as rev-list prints, is kept with an empty rest.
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
  // The prefixes are the messages git itself writes to a reflog. The merge case also asks for ":
  // Fast-forward", because a true merge sets the branch to a commit made in this clone, which
  // origin never had.
  const std::string tracking = branch.remote_ref(kRemote);
  return starts_with(what, "clone: from") || starts_with(what, "branch: Created from " + tracking) ||
         starts_with(what, "branch: Reset to " + tracking) ||
         starts_with(what, "reset: moving to " + tracking) ||
         starts_with(what, "merge " + tracking + ": Fast-forward");
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const KeptCommit& kept) {
  // ordered_json writes keys in the order they are first assigned, so moving these lines changes
  // the output text.
  j = nlohmann::ordered_json::object();
  j["ref"] = kept.ref;
  j["sha"] = kept.sha;
  j["subject"] = kept.subject;
}

void to_json(nlohmann::ordered_json& j, const KeptEntry& entry) {
  j = nlohmann::ordered_json::object();
  j["ref"] = entry.ref;
  j["branch"] = entry.branch;
  j["sha"] = entry.sha;
  j["author"] = entry.author;
  j["authorEmail"] = entry.author_email;
  j["date"] = entry.date;
  j["subject"] = entry.subject;
  j["files"] = entry.files;
  j["mine"] = entry.mine;
}

// The name depends only on branch and id, so keeping the same commit again writes the same ref
// with the same value, and one commit kept for two branches gets two refs.
std::string kept_ref(const ref_names::BranchName& branch, std::string_view sha) {
  return std::string(kKeptPrefix) + branch.str() + "/" + std::string(sha);
}

Result<std::optional<std::string>> resolve(const process::Process& process, const std::string& repo,
                                           const std::string& ref) {
  auto got = run_git(process, repo, {"rev-parse", "--verify", "--quiet", "--end-of-options", ref});
  if (!got) return unexpected(std::move(got).error());
  std::string_view sha = ascii::trim(got->stdout_text);
  // Any non-zero exit counts as "names nothing"; only a git that could not be run is an error.
  // discard_kept_with relies on that difference.
  if (got->code != 0 || !is_object_id(sha)) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(sha)};
}

Result<std::vector<std::string>> origin_values(const process::Process& process, const std::string& repo,
                                               const ref_names::BranchName& branch,
                                               const std::optional<std::string>& tracked_before) {
  const std::string tracking = branch.remote_ref(kRemote);
  // The list may hold the same id several times, since the three sources overlap and nothing
  // removes repeats.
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
    // Reflog positions count from zero at the newest entry. With 2 entries, @{0} and @{1} are the
    // values already listed, and @{2} asks for the value the oldest entry replaced.
    auto oldest = resolve(process, repo, tracking + "@{" + std::to_string(entries) + "}");
    if (!oldest) return unexpected(std::move(oldest).error());
    if (*oldest) values.push_back(**oldest);
  }
  auto local = local_reflog(process, repo, branch);
  if (!local) return unexpected(std::move(local).error());
  for (auto& [sha, what] : *local) {
    // Entries from local commits or other moves are passed over, so work that was never on origin
    // does not enter the list.
    if (moved_from_origin(what, branch)) values.push_back(sha);
  }
  return values;
}

Result<std::vector<std::string>> commits_left_behind(const process::Process& process, const std::string& repo,
                                                     const std::string& from_tip, const std::string& new_tip) {
  // Checked before the command line is built: from_tip goes in bare and new_tip behind "^", so
  // both must be plain ids.
  if (!is_object_id(from_tip) || !is_object_id(new_tip)) return unexpected(ref_names::ref_not_found());
  // "--not" turns the remote refs after it into exclusions, while "^" excludes new_tip alone. For
  // history A-B-C with from_tip C, new_tip A and origin at A, the result is B, C: "--reverse" puts
  // parents before children.
  auto listed = run_git(process, repo,
                        {"rev-list", "--topo-order", "--reverse", from_tip, "^" + new_tip, "--not",
                         "--remotes=" + std::string(kRemote), "--"});
  if (!listed) return unexpected(std::move(listed).error());
  if (listed->code != 0) return unexpected(git_runner::reasoned_failure("git rev-list", *listed));
  std::vector<std::string> shas;
  for (auto& [sha, rest] : id_lines(listed->stdout_text)) shas.push_back(std::move(sha));
  return shas;
}

Result<std::vector<KeptCommit>> keep_commits(const process::Process& process, const std::string& repo,
                                             const ref_names::BranchName& branch,
                                             const std::vector<std::string>& shas) {
  if (shas.empty()) return std::vector<KeptCommit>{};
  std::string ids;
  std::string updates;
  // The ids must not repeat: git refuses two updates of one ref in a single transaction. Both
  // inputs are built here so that one bad id stops the call before git runs.
  for (const auto& sha : shas) {
    if (!is_object_id(sha)) return unexpected(ref_names::ref_not_found());
    ids += sha + "\n";
    updates += "update " + kept_ref(branch, sha) + " " + sha + "\n";
  }
  // Subjects are read before any ref is written, so an id git cannot read fails the call with
  // nothing kept.
  auto subjects = run_git(process, repo, {"log", "--no-walk=unsorted", "--stdin", "--format=%H%x09%s"}, ids);
  if (!subjects) return unexpected(std::move(subjects).error());
  if (subjects->code != 0) return unexpected(git_runner::reasoned_failure("git log --no-walk", *subjects));
  std::map<std::string, std::string> subject_of;
  for (auto& [sha, subject] : id_lines(subjects->stdout_text)) subject_of[sha] = std::move(subject);
  // One update-ref run is one transaction, so either each commit gets its ref or none does. No old
  // value is given, which is what lets an existing kept ref be written again.
  auto kept = run_git(process, repo, {"update-ref", "-m", "kept before the branch moved", "--stdin"}, updates);
  if (!kept) return unexpected(std::move(kept).error());
  if (kept->code != 0) return unexpected(git_runner::reasoned_failure("git update-ref " + std::string(kKeptPrefix) + branch.str(), *kept));
  std::vector<KeptCommit> out;
  // Built from `shas` and not from git's output, to hold the caller's order.
  for (const auto& sha : shas) out.push_back({kept_ref(branch, sha), sha, subject_of[sha]});
  return out;
}

Result<std::vector<KeptCommit>> keep_left_behind(const process::Process& process, const std::string& repo,
                                                 const ref_names::BranchName& branch,
                                                 const std::string& from_tip, const std::string& new_tip) {
  auto shas = commits_left_behind(process, repo, from_tip, new_tip);
  if (!shas) return unexpected(std::move(shas).error());
  return keep_commits(process, repo, branch, *shas);
}

namespace {

/// A kept ref and the commit it names.
struct KeptRef {
  std::string ref;
  std::string branch;
  std::string sha;
};

/// Every ref under kKeptPrefix that names a commit, with the branch its name carries (the part
/// between the prefix and the last "/").
Result<std::vector<KeptRef>> kept_refs(const process::Process& process, const std::string& repo) {
  auto listed = run_git(process, repo,
                        {"for-each-ref", "--format=%(objectname)%09%(objecttype)%09%(refname)", std::string(kKeptPrefix)});
  if (!listed) return unexpected(std::move(listed).error());
  if (listed->code != 0) return unexpected(git_runner::reasoned_failure("git for-each-ref", *listed));
  std::vector<KeptRef> refs;
  for (auto& [sha, rest] : id_lines(listed->stdout_text)) {
    size_t tab = rest.find('\t');
    // A ref under the prefix may point at a tag, tree or blob; those are left alone by listing and
    // pruning alike. Here id_lines has already cut off the id, so the rest is type, tab, name.
    if (tab == std::string::npos || rest.substr(0, tab) != "commit") continue;
    std::string ref = rest.substr(tab + 1);
    std::string_view name = std::string_view(ref).substr(kKeptPrefix.size());
    // Branch names may contain slashes, so the cut is at the last one: "feature/x/<id>" gives
    // "feature/x". A name without a slash gives an empty branch.
    size_t slash = name.rfind('/');
    // Copied into a string before `ref` is moved below, because `name` is a view into it.
    std::string branch(slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash));
    refs.push_back({std::move(ref), std::move(branch), std::move(sha)});
  }
  return refs;
}

/// The commits among `refs` that no branch of origin holds, in topological order (oldest first).
Result<std::vector<std::string>> not_on_origin(const process::Process& process, const std::string& repo,
                                               const std::vector<KeptRef>& refs) {
  std::string ids;
  for (const auto& r : refs) ids += r.sha + "\n";
  // The ids arrive where "--stdin" stands, before "--not", so they are starting points and only
  // the remote refs are excluded.
  auto listed = run_git(process, repo,
                        {"rev-list", "--topo-order", "--reverse", "--stdin", "--not", "--remotes=" + std::string(kRemote)},
                        ids);
  if (!listed) return unexpected(std::move(listed).error());
  if (listed->code != 0) return unexpected(git_runner::reasoned_failure("git rev-list", *listed));
  std::set<std::string> kept;
  for (const auto& r : refs) kept.insert(r.sha);
  std::vector<std::string> order;
  for (auto& [sha, rest] : id_lines(listed->stdout_text)) {
    // rev-list also prints ancestors that were never kept. If C is kept and its parent B is not,
    // and origin has neither, it prints B, C and only C stays. An id kept for two branches still
    // appears once.
    if (kept.count(sha)) order.push_back(std::move(sha));
  }
  return order;
}

bool same_email(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Folds ASCII letters only, so the result does not depend on the locale; other bytes
           // must match exactly.
           auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return fold(x) == fold(y);
         });
}

/// The e-mail of this clone's author identity; none when git has none.
std::optional<std::string> own_email(const process::Process& process, const std::string& repo) {
  auto ident = run_git(process, repo, {"var", "GIT_AUTHOR_IDENT"});
  // A missing identity is no error for the caller: the list still comes back, with no entry marked
  // as the user's.
  if (!ident || ident->code != 0) return std::nullopt;
  std::string_view line = ascii::trim(ident->stdout_text);
  size_t open = line.find('<');
  // The search starts at "<", so a ">" earlier in the line is not taken for the end. For "Ann <x>
  // 1 +0000", open is 4 and close is 6, which cuts out the one character at 5.
  size_t close = line.find('>', open == std::string_view::npos ? 0 : open);
  if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
  return std::string(line.substr(open + 1, close - open - 1));
}

/// Author, date, subject and changed paths of each commit: git log -z records of
/// "\x1e<id>\x1f<name>\x1f<email>\x1f<date>\x1f<subject>\0\n<path>\0<path>\0…".
struct Details {
  std::string author, email, date, subject;
  std::vector<std::string> files;
};

std::map<std::string, Details> parse_details(std::string_view text) {
  std::map<std::string, Details> out;
  size_t pos = 0;
  while (pos < text.size()) {
    // Skips to the next record mark, so stray bytes between records do no harm.
    if (text[pos] != '\x1e') {
      ++pos;
      continue;
    }
    size_t end = text.find('\0', pos);
    if (end == std::string_view::npos) end = text.size();
    auto fields = text::split(text.substr(pos + 1, end - pos - 1), '\x1f');
    pos = end + 1;
    // With -z, git puts a newline between the header's NUL and the first path; left in place it
    // would become part of that path.
    if (pos < text.size() && text[pos] == '\n') ++pos;
    Details d;
    // Takes paths up to the next record mark: "a\0b\0\x1e" gives a and b. A commit that changed
    // nothing meets the mark at once and has no files.
    while (pos < text.size() && text[pos] != '\x1e') {
      size_t stop = text.find('\0', pos);
      if (stop == std::string_view::npos) stop = text.size();
      if (stop > pos) d.files.emplace_back(text.substr(pos, stop - pos));
      pos = stop + 1;
    }
    // Tested after the paths are consumed, so a short header drops its whole record and the scan
    // resumes at the next one.
    if (fields.size() < 5) continue;
    d.author = std::string(fields[1]);
    d.email = std::string(fields[2]);
    d.date = std::string(fields[3]);
    // A subject may hold the separator itself.
    const char* subject_start = fields[4].data();
    // Subtracts pointers, so the fields must be views into `text`, not copies. A subject "a\x1fb"
    // is split into fields 4 and 5, but the slice from the start of field 4 to the record's NUL
    // gets it back whole.
    d.subject = std::string(subject_start, text.data() + end - subject_start);
    out[std::string(fields[0])] = std::move(d);
  }
  return out;
}

}  // namespace

Result<std::vector<KeptEntry>> list_kept_with(const process::Process& process, const std::string& repo) {
  auto refs = kept_refs(process, repo);
  if (!refs) return unexpected(std::move(refs).error());
  if (refs->empty()) return std::vector<KeptEntry>{};
  auto order = not_on_origin(process, repo, *refs);
  if (!order) return unexpected(std::move(order).error());
  // Kept refs exist, but origin holds all their commits. They stay in place until a prune.
  if (order->empty()) return std::vector<KeptEntry>{};
  std::string ids;
  for (const auto& sha : *order) ids += sha + "\n";
  // "--no-walk" limits the log to the given ids without their ancestors. "--no-renames" makes a
  // rename show both its old and new path, and the first-parent setting gives merges a file list,
  // which git log omits by default.
  auto logged = run_git(process, repo,
                        {"-c", "core.quotePath=false", "log", "--no-walk=unsorted", "--stdin", "-z", "--name-only",
                         "--no-renames", "--diff-merges=first-parent",
                         "--format=%x1e%H%x1f%an%x1f%ae%x1f%aI%x1f%s"},
                        ids);
  if (!logged) return unexpected(std::move(logged).error());
  if (logged->code != 0) return unexpected(git_runner::reasoned_failure("git log --no-walk", *logged));
  auto details = parse_details(logged->stdout_text);
  const auto email = own_email(process, repo);

  // Maps each id to its place in topological order, which dates could not give reliably.
  std::map<std::string, size_t> rank;
  for (size_t i = 0; i < order->size(); ++i) rank.emplace((*order)[i], i);
  std::vector<KeptRef> listed;
  for (const auto& r : *refs) {
    if (rank.count(r.sha)) listed.push_back(r);
  }
  // For order c1, c2, c3 and refs b/c1, a/c3, a/c2 the result is a/c2, a/c3, b/c1. The filter
  // above ensures each id has a rank, so the lookups insert nothing.
  std::stable_sort(listed.begin(), listed.end(), [&](const KeptRef& a, const KeptRef& b) {
    if (a.branch != b.branch) return a.branch < b.branch;
    return rank[a.sha] < rank[b.sha];
  });
  std::vector<KeptEntry> entries;
  for (const auto& r : listed) {
    // Copied from rather than moved: two refs may share one commit and both need its details.
    Details& d = details[r.sha];
    // An empty own address matches nobody; otherwise commits with an empty author address would
    // count as the user's.
    const bool mine = email && !email->empty() && same_email(*email, d.email);
    entries.push_back({r.ref, r.branch, r.sha, d.author, d.email, d.date, d.subject, d.files, mine});
  }
  return entries;
}

Result<Unit> discard_kept_with(const process::Process& process, const std::string& repo, const std::string& ref) {
  // The guard that keeps this function from deleting branches or tags. The bare prefix is refused
  // too, as it names no commit.
  if (!ref.starts_with(kKeptPrefix) || ref.size() == kKeptPrefix.size() || !ref_names::is_revision_operand(ref)) {
    return unexpected(AppError::unexpected("`" + ref + "` is not a kept commit."));
  }
  auto ended = run_git(process, repo, {"update-ref", "-d", "--end-of-options", ref});
  if (!ended) return unexpected(std::move(ended).error());
  if (ended->code != 0) {
    // Gone already (ended in another window, or pruned): what was asked holds.
    auto still = resolve(process, repo, ref);
    // Success needs a lookup that ran and found nothing. If the lookup itself failed, or the ref
    // still resolves, the deletion's own error is reported.
    if (still && !*still) return Unit{};
    return unexpected(git_runner::reasoned_failure("git update-ref -d", *ended));
  }
  return Unit{};
}

Result<std::vector<std::string>> prune_contained_with(const process::Process& process, const std::string& repo) {
  auto refs = kept_refs(process, repo);
  if (!refs) return unexpected(std::move(refs).error());
  if (refs->empty()) return std::vector<std::string>{};
  auto order = not_on_origin(process, repo, *refs);
  if (!order) return unexpected(std::move(order).error());
  // Commits origin does not hold; refs whose commit is absent from this set are the ones to end.
  std::set<std::string> outside(order->begin(), order->end());
  std::vector<std::string> ended;
  std::string deletes;
  for (const auto& r : *refs) {
    if (outside.count(r.sha)) continue;
    // With the old value: a ref kept anew meanwhile stays.
    deletes += "delete " + r.ref + " " + r.sha + "\n";
    ended.push_back(r.ref);
  }
  if (ended.empty()) return ended;
  // One transaction: if a single ref changed since it was read, git deletes none and the call
  // fails, so `ended` is returned only when all of it is gone.
  auto pruned = run_git(process, repo, {"update-ref", "--stdin"}, deletes);
  if (!pruned) return unexpected(std::move(pruned).error());
  if (pruned->code != 0) return unexpected(git_runner::reasoned_failure("git update-ref --stdin", *pruned));
  return ended;
}

Result<std::vector<KeptEntry>> list_kept_commits(const std::string& repo_path) {
  process::SystemProcess process(std::nullopt);
  // The list would leave these commits out anyway; pruning first also removes their refs. A failed
  // prune fails the whole call.
  auto pruned = prune_contained_with(process, repo_path);
  if (!pruned) return unexpected(std::move(pruned).error());
  return list_kept_with(process, repo_path);
}

Result<Unit> discard_kept_commit(const std::string& repo_path, const std::string& ref) {
  return discard_kept_with(process::SystemProcess(std::nullopt), repo_path, ref);
}

Result<std::vector<std::string>> prune_kept_commits(const std::string& repo_path) {
  return prune_contained_with(process::SystemProcess(std::nullopt), repo_path);
}

}  // namespace tolvane_lib::left_behind
