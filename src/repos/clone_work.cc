#include "repos/clone_work.h"

#include <set>
#include <string_view>

#include "base/ascii.h"
#include "base/text.h"
#include "git/git_runner.h"
#include "git/left_behind.h"
#include "repos/clones.h"

namespace tolvane_lib::clone_work {

void to_json(nlohmann::ordered_json& j, const UnsavedWork& work) {
  nlohmann::ordered_json commits = nlohmann::ordered_json::array();
  for (const LocalCommit& commit : work.commits) {
    commits.push_back({{"sha", commit.sha}, {"branch", commit.branch}, {"subject", commit.subject}});
  }
  nlohmann::ordered_json stashes = nlohmann::ordered_json::array();
  for (const Stash& stash : work.stashes) stashes.push_back({{"name", stash.name}, {"subject", stash.subject}});
  j = nlohmann::ordered_json::object();
  j["commits"] = std::move(commits);
  j["commitCount"] = work.commit_count;
  j["stashes"] = std::move(stashes);
  j["stashCount"] = work.stash_count;
  j["changedPaths"] = work.changed_paths;
  j["changedCount"] = work.changed_count;
  j["originNote"] = work.origin_note ? nlohmann::ordered_json(*work.origin_note) : nlohmann::ordered_json(nullptr);
}

namespace {

using text::split;

/// What the commits are judged against, as `^<rev>` lines for git's standard input: the objects
/// origin's refs name, or, when origin could not be asked, its remote-tracking branches.
struct OriginRefs {
  std::string excluded;
};

std::string reason_of(const AppError& error) {
  if (const auto* io = error.as<AppError::Io>()) return io->message;
  if (const auto* process = error.as<AppError::Process>()) return process->stderr_summary;
  return "unexpected error";
}

/// The object ids of `ids` (one a line) that the clone holds.
Result<std::set<std::string>> present(const process::Process& process, const std::string& repo, const std::string& ids) {
  auto checked = git_runner::run_git(process, repo, {"cat-file", "--batch-check=%(objectname) %(objecttype)"}, ids);
  if (!checked) return unexpected(std::move(checked).error());
  if (checked->code != 0) return unexpected(git_runner::reasoned_failure("git cat-file", *checked));
  std::set<std::string> held;
  for (std::string_view line : text::split_lines(checked->stdout_text)) {
    const size_t space = line.find(' ');
    if (space != std::string_view::npos && line.substr(space + 1) != "missing") held.emplace(line.substr(0, space));
  }
  return held;
}

/// The full names of the refs under `prefixes`, one a line, each after `mark`.
Result<std::string> refs_under(const process::Process& process, const std::string& repo,
                               const std::vector<std::string>& prefixes, std::string_view mark) {
  std::vector<std::string> args = {"for-each-ref", "--format=%(refname)"};
  args.insert(args.end(), prefixes.begin(), prefixes.end());
  auto listed = git_runner::run_git(process, repo, args);
  if (!listed) return unexpected(std::move(listed).error());
  if (listed->code != 0) return unexpected(git_runner::reasoned_failure("git for-each-ref", *listed));
  std::string lines;
  for (std::string_view name : text::split_lines(listed->stdout_text)) {
    if (!name.empty()) lines.append(mark).append(name).push_back('\n');
  }
  return lines;
}

/// Origin's branches as last fetched.
Result<OriginRefs> last_fetched(const process::Process& process, const std::string& repo) {
  auto refs = refs_under(process, repo, {"refs/remotes/origin/"}, "^");
  if (!refs) return unexpected(std::move(refs).error());
  return OriginRefs{std::move(*refs)};
}

/// Asks origin for its branches and tags now; objects among them the clone lacks are fetched, so
/// that a local commit that origin has built on counts as origin's. Whatever fails on the way
/// leaves the last fetch to judge, with why in `note`.
Result<OriginRefs> origin_refs(const process::Process& process, const std::string& repo,
                               std::chrono::milliseconds time_limit, std::optional<std::string>& note) {
  auto listed = git_runner::run_git_transfer(process, repo, {"ls-remote", "--heads", "--tags", "origin"}, time_limit);
  if (!listed) {
    note = reason_of(listed.error());
    return last_fetched(process, repo);
  }
  if (listed->code != 0) {
    note = git_runner::failure_reason(listed->stderr_text);
    return last_fetched(process, repo);
  }
  std::set<std::string> wanted;
  for (std::string_view line : text::split_lines(listed->stdout_text)) {
    const size_t tab = line.find('\t');
    if (tab != std::string_view::npos) wanted.emplace(line.substr(0, tab));
  }
  std::string ids;
  for (const std::string& id : wanted) ids += id + "\n";
  auto held = present(process, repo, ids);
  if (!held) return unexpected(std::move(held).error());
  if (held->size() < wanted.size()) {
    auto fetched = git_runner::run_git_transfer(process, repo, {"fetch", "--quiet", "--no-tags", "origin"}, time_limit);
    if (!fetched || fetched->code != 0) {
      note = fetched ? git_runner::failure_reason(fetched->stderr_text) : reason_of(fetched.error());
      return last_fetched(process, repo);
    }
    held = present(process, repo, ids);
    if (!held) return unexpected(std::move(held).error());
  }
  OriginRefs refs;
  for (const std::string& id : *held) refs.excluded += "^" + id + "\n";
  return refs;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

/// The branch, "tag <name>", "kept from <branch>" or "HEAD" that git's --source names.
std::string where_found(std::string_view source) {
  if (source.starts_with("refs/heads/")) return std::string(source.substr(std::string_view("refs/heads/").size()));
  if (source.starts_with("refs/tags/")) return "tag " + std::string(source.substr(std::string_view("refs/tags/").size()));
  if (source.starts_with(left_behind::kKeptPrefix)) {
    std::string_view rest = source.substr(left_behind::kKeptPrefix.size());
    return "kept from " + std::string(rest.substr(0, rest.rfind('/')));
  }
  return std::string(source);
}

Result<Unit> read_commits(const process::Process& process, const std::string& repo, const OriginRefs& origin,
                          UnsavedWork& work) {
  // Named in full, so that git's --source tells a tag from a branch; branches first, then tags,
  // then the commits the app kept when a branch moved, then HEAD, so that a commit is named by a
  // branch rather than a tag or HEAD. A kept commit may be the only copy of the user's work.
  auto local = refs_under(process, repo, {"refs/heads/", "refs/tags/", std::string(left_behind::kKeptPrefix)}, "");
  if (!local) return unexpected(std::move(local).error());
  const std::vector<std::string> revs = {"--stdin", "--"};
  // An unborn HEAD (a repository without commits) can't be named; its branches still can.
  for (bool with_head : {true, false}) {
    const std::string input = *local + (with_head ? "HEAD\n" : "") + origin.excluded;
    auto count = git_runner::run_git(process, repo, with({"rev-list", "--count"}, revs), input);
    if (!count) return unexpected(std::move(count).error());
    if (count->code != 0) {
      if (with_head) continue;
      return unexpected(git_runner::reasoned_failure("git rev-list --count", *count));
    }
    work.commit_count = static_cast<uint32_t>(std::stoul("0" + std::string(ascii::trim(count->stdout_text))));
    // Without a commit to list, git log would fall back to an unborn HEAD.
    if (work.commit_count == 0) return Unit{};
    auto log = git_runner::run_git(
        process, repo,
        with({"log", "--source", "--max-count=" + std::to_string(kMaxListed), "--format=%h%x1f%S%x1f%s"}, revs),
        input);
    if (!log) return unexpected(std::move(log).error());
    if (log->code != 0) return unexpected(git_runner::reasoned_failure("git log", *log));
    for (std::string_view line : split(log->stdout_text, '\n')) {
      auto fields = split(line, '\x1f');
      if (fields.size() < 3) continue;
      work.commits.push_back({std::string(fields[0]), where_found(fields[1]), std::string(fields[2])});
    }
    return Unit{};
  }
  return Unit{};
}

Result<Unit> read_stashes(const process::Process& process, const std::string& repo, UnsavedWork& work) {
  auto stashes = git_runner::run_git(process, repo, {"stash", "list", "--format=%gd%x1f%gs"});
  if (!stashes) return unexpected(std::move(stashes).error());
  if (stashes->code != 0) return unexpected(git_runner::reasoned_failure("git stash list", *stashes));
  for (std::string_view line : text::split_lines(stashes->stdout_text)) {
    auto fields = split(line, '\x1f');
    if (fields.size() < 2) continue;
    ++work.stash_count;
    if (work.stashes.size() < kMaxListed) work.stashes.push_back({std::string(fields[0]), std::string(fields[1])});
  }
  return Unit{};
}

Result<Unit> read_changes(const process::Process& process, const std::string& repo, UnsavedWork& work) {
  // Whatever the user's status settings hide, every untracked file and submodule change counts.
  auto status = git_runner::run_git(
      process, repo, {"status", "--porcelain=v1", "-z", "--untracked-files=all", "--ignore-submodules=none"});
  if (!status) return unexpected(std::move(status).error());
  if (status->code != 0) return unexpected(git_runner::reasoned_failure("git status", *status));
  auto entries = split(status->stdout_text, '\0');
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string_view entry = entries[i];
    if (entry.size() < 4) continue;
    ++work.changed_count;
    if (work.changed_paths.size() < kMaxListed) work.changed_paths.emplace_back(entry.substr(3));
    // A rename or copy is followed by the path it came from.
    if (entry[0] == 'R' || entry[0] == 'C') ++i;
  }
  return Unit{};
}

}  // namespace

Result<UnsavedWork> unsaved_work_with(const process::Process& process, const std::string& repo,
                                      std::chrono::milliseconds origin_time_limit) {
  UnsavedWork work;
  auto origin = origin_refs(process, repo, origin_time_limit, work.origin_note);
  if (!origin) return unexpected(std::move(origin).error());
  if (auto commits = read_commits(process, repo, *origin, work); !commits) return unexpected(std::move(commits).error());
  if (auto stashes = read_stashes(process, repo, work); !stashes) return unexpected(std::move(stashes).error());
  if (auto changes = read_changes(process, repo, work); !changes) return unexpected(std::move(changes).error());
  return work;
}

Result<BlockingJob<UnsavedWork>> clone_unsaved_work(AppHandle& app, std::string owner, std::string name) {
  auto data_dir = app_data_dir(app);
  if (!data_dir) return unexpected(std::move(data_dir).error());
  auto folder = clones::clone_folder(*data_dir, owner, name, clones::NameRule::PlainFolder);
  if (!folder) return unexpected(std::move(folder).error());
  return BlockingJob<UnsavedWork>([repo = folder->string()] {
    process::SystemProcess process;
    return unsaved_work_with(process, repo);
  });
}

}  // namespace tolvane_lib::clone_work
