#include "git/branches.h"

#include <algorithm>
#include <charconv>

#include "base/ascii.h"
#include "base/text.h"
#include "git/git_runner.h"
#include "git/ref_names.h"

namespace tolvane_lib::branches {

namespace {

constexpr std::string_view kHeads = "refs/heads/";
constexpr std::string_view kRemotes = "refs/remotes/";

/// An upstream's short name: "origin/main" for refs/remotes/origin/main, "main" for a local
/// upstream; any other ref as git names it.
std::string_view short_upstream(std::string_view full) {
  if (full.starts_with(kRemotes)) return full.substr(kRemotes.size());
  if (full.starts_with(kHeads)) return full.substr(kHeads.size());
  return full;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Branch& branch) {
  j = nlohmann::ordered_json::object();
  j["name"] = branch.name;
  j["kind"] = branch.kind == BranchKind::Local ? "local" : "remote";
  j["isCurrent"] = branch.is_current;
  j["lastCommitDate"] = branch.last_commit_date;
  j["upstream"] =
      branch.upstream ? nlohmann::ordered_json(*branch.upstream) : nlohmann::ordered_json(nullptr);
}

std::optional<Branch> parse_branch_line(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    size_t bar = line.find('|', start);
    fields.push_back(line.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (fields.size() != 5) return std::nullopt;
  std::string_view full = fields[0];
  BranchKind kind;
  std::string_view name;
  if (full.starts_with(kHeads)) {
    kind = BranchKind::Local;
    name = full.substr(kHeads.size());
  } else if (full.starts_with(kRemotes)) {
    kind = BranchKind::Remote;
    name = full.substr(kRemotes.size());
  } else {
    return std::nullopt;
  }
  if (name.empty() || (name.size() > 4 && name.ends_with("/HEAD"))) return std::nullopt;
  Branch branch;
  branch.name = std::string(name);
  branch.kind = kind;
  branch.last_commit_date = std::string(fields[3]);
  if (!fields[1].empty()) branch.upstream = std::string(short_upstream(fields[1]));
  long long seconds = 0;
  std::string_view unix_time = fields[4];
  auto parsed = std::from_chars(unix_time.data(), unix_time.data() + unix_time.size(), seconds);
  if (!unix_time.empty() && parsed.ec == std::errc() && parsed.ptr == unix_time.data() + unix_time.size()) {
    branch.commit_time = seconds;
  }
  return branch;
}

std::vector<Branch> parse_branches(std::string_view text,
                                   const std::optional<std::string>& current) {
  std::vector<Branch> branches;
  for (std::string_view line : text::split_lines(text)) {
    if (auto branch = parse_branch_line(line)) branches.push_back(std::move(*branch));
  }
  // By the instant: the ISO texts carry each committer's offset, so as text a later commit
  // can sort earlier.
  std::stable_sort(branches.begin(), branches.end(), [&](const Branch& a, const Branch& b) {
    if (current) {
      bool a_current = a.name == *current;
      bool b_current = b.name == *current;
      if (a_current != b_current) return a_current;
    }
    return a.commit_time > b.commit_time;
  });
  if (current) {
    for (Branch& branch : branches) branch.is_current = branch.name == *current;
  }
  return branches;
}

Result<std::vector<Branch>> list_branches_with(const process::Process& process,
                                               const std::string& repo) {
  auto listing = git_runner::run_git(
      process, repo,
      {"for-each-ref", "--format=" + std::string(kBranchFormat), "refs/heads", "refs/remotes"});
  if (!listing) return unexpected(std::move(listing).error());
  if (git_runner::says_not_a_repository(*listing)) return unexpected(AppError::not_a_git_repo(repo));
  if (listing->code != 0) return unexpected(git_runner::process_failure("git for-each-ref", *listing));
  std::optional<std::string> current;
  auto head = git_runner::run_git(process, repo, {"symbolic-ref", "--quiet", "HEAD"});
  if (head && head->code == 0) current = ref_names::local_branch_of(ascii::trim(head->stdout_text));
  return parse_branches(listing->stdout_text, current);
}

Result<Unit> fetch_remote_refs_with(const process::Process& process, const std::string& repo) {
  auto fetched = git_runner::run_git_transfer(process, repo, {"fetch", "--all", "--prune"});
  if (!fetched) return unexpected(std::move(fetched).error());
  if (fetched->code != 0) {
    return unexpected(git_runner::process_failure("git fetch --all --prune", *fetched));
  }
  // Only a clone sets origin/HEAD; without this a renamed default stays dangling. A remote
  // that names no default (or no origin) leaves the default to be found another way.
  (void)git_runner::run_git_transfer(process, repo, {"remote", "set-head", "origin", "--auto"});
  return Unit{};
}

Result<std::vector<Branch>> list_branches(const std::string& repo_path) {
  return list_branches_with(process::SystemProcess{}, repo_path);
}

Result<Unit> fetch_remote_refs(const std::string& repo_path) {
  return fetch_remote_refs_with(process::SystemProcess{}, repo_path);
}

}  // namespace tolvane_lib::branches
