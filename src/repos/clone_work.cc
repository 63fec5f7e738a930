#include "repos/clone_work.h"

#include <string_view>

#include "base/ascii.h"
#include "git/git_runner.h"
#include "repos/clones.h"

namespace tolvane_lib::clone_work {

void to_json(nlohmann::ordered_json& j, const UnsavedWork& work) {
  nlohmann::ordered_json commits = nlohmann::ordered_json::array();
  for (const LocalCommit& commit : work.commits) {
    commits.push_back({{"sha", commit.sha}, {"branch", commit.branch}, {"subject", commit.subject}});
  }
  j = nlohmann::ordered_json::object();
  j["commits"] = std::move(commits);
  j["commitCount"] = work.commit_count;
  j["changedPaths"] = work.changed_paths;
  j["changedCount"] = work.changed_count;
}

namespace {

/// The commits of HEAD and every local branch that origin's branches don't hold.
std::vector<std::string> local_only(bool with_head) {
  // Branches first, so that a commit on a branch is named by it rather than by HEAD.
  std::vector<std::string> revs = {"--branches"};
  if (with_head) revs.push_back("HEAD");
  for (const char* rev : {"--not", "--remotes=origin", "--"}) revs.push_back(rev);
  return revs;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

Result<Unit> read_commits(const process::Process& process, const std::string& repo, UnsavedWork& work) {
  // An unborn HEAD (a repository without commits) can't be named; its branches still can.
  for (bool with_head : {true, false}) {
    const std::vector<std::string> revs = local_only(with_head);
    auto count = git_runner::run_git(process, repo, with({"rev-list", "--count"}, revs));
    if (!count) return unexpected(std::move(count).error());
    if (count->code != 0) {
      if (with_head) continue;
      return unexpected(git_runner::process_failure("git rev-list --count", *count));
    }
    work.commit_count = static_cast<uint32_t>(std::stoul("0" + std::string(ascii::trim(count->stdout_text))));
    // Without a commit to list, git log would fall back to an unborn HEAD.
    if (work.commit_count == 0) return Unit{};
    auto log = git_runner::run_git(
        process, repo,
        with({"log", "--source", "--max-count=" + std::to_string(kMaxListed), "--format=%h%x1f%S%x1f%s"}, revs));
    if (!log) return unexpected(std::move(log).error());
    if (log->code != 0) return unexpected(git_runner::process_failure("git log", *log));
    for (std::string_view line : split(log->stdout_text, '\n')) {
      auto fields = split(line, '\x1f');
      if (fields.size() < 3) continue;
      std::string branch(fields[1]);
      if (branch.starts_with("refs/heads/")) branch.erase(0, std::string_view("refs/heads/").size());
      work.commits.push_back({std::string(fields[0]), std::move(branch), std::string(fields[2])});
    }
    return Unit{};
  }
  return Unit{};
}

Result<Unit> read_changes(const process::Process& process, const std::string& repo, UnsavedWork& work) {
  auto status = git_runner::run_git(process, repo, {"status", "--porcelain=v1", "-z"});
  if (!status) return unexpected(std::move(status).error());
  if (status->code != 0) return unexpected(git_runner::process_failure("git status", *status));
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

Result<UnsavedWork> unsaved_work_with(const process::Process& process, const std::string& repo) {
  UnsavedWork work;
  if (auto commits = read_commits(process, repo, work); !commits) return unexpected(std::move(commits).error());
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
