/*
 * Finds the files a move of HEAD would destroy, saves them in a commit and takes them out of the
 * way. The search compares HEAD, the working tree and the target through git diff, then looks on
 * disk for what git does not track. Saving builds a commit from the given paths in an index of its
 * own, and clearing puts paths back as HEAD has them. Clearing deletes files for good, so the
 * saving has to succeed first. Nothing is held between the calls but the list of paths.
 */
#include "git/set_aside.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>

#include "base/ascii.h"
#include "git/git_runner.h"
#include "git/save_record.h"

namespace tolvane_lib::set_aside {

namespace {

namespace fs = std::filesystem;
using git_runner::run_git;

// Git knows this tree without its being stored, so on a branch without commits a diff against it
// lists every file of the target as added.
constexpr std::string_view kEmptyTree = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

/// The NUL-separated names of `text`.
std::vector<std::string> nul_names(std::string_view text) {
  // A last name without a closing NUL still counts and empty pieces are dropped: "a\0b" and
  // "a\0b\0" both give a, b.
  std::vector<std::string> names;
  while (!text.empty()) {
    size_t end = text.find('\0');
    std::string_view name = text.substr(0, end);
    if (!name.empty()) names.emplace_back(name);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return names;
}

// Runs git and splits its output at NULs, so `args` must ask for `-z`. `command` is only the
// wording for the error.
Result<std::vector<std::string>> names_of(const process::Process& process, const std::string& repo,
                                          const std::vector<std::string>& args, const std::string& command) {
  auto out = run_git(process, repo, args);
  if (!out) return unexpected(std::move(out).error());
  if (out->code != 0) return unexpected(git_runner::process_failure(command, *out));
  return nul_names(out->stdout_text);
}

/// HEAD's commit, or the empty tree on a branch without commits.
Result<std::string> head_or_empty(const process::Process& process, const std::string& repo) {
  auto head = left_behind::resolve(process, repo, "HEAD^{commit}");
  if (!head) return unexpected(std::move(head).error());
  return head->value_or(std::string(kEmptyTree));
}

/// True when something the user has lies at `relative` (a file, a link, or a folder holding any).
bool occupied(const fs::path& root, const std::string& relative) {
  std::error_code error;
  const fs::path path = root / relative;
  // The link itself is looked at, not what it points to, so a dangling link still counts as the
  // user's.
  auto status = fs::symlink_status(path, error);
  if (error || status.type() == fs::file_type::not_found) return false;
  if (status.type() != fs::file_type::directory) return true;
  // An empty folder holds nothing to lose. If the folder cannot be read, is_empty gives false and
  // the path counts as occupied.
  return !fs::is_empty(path, error);
}

}  // namespace

Result<std::vector<std::string>> in_the_way(const process::Process& process, const std::string& repo,
                                            const std::string& target, bool every_change) {
  auto head = head_or_empty(process, repo);
  if (!head) return unexpected(std::move(head).error());
  // With one commit named, git compares it with the working tree, staged changes included. Without
  // `--no-renames` a renamed file would show up under its new name only.
  auto changed = names_of(process, repo, {"diff", "-z", "--name-only", "--no-renames", *head, "--"}, "git diff --name-only HEAD");
  if (!changed) return unexpected(std::move(changed).error());
  std::set<std::string> found;
  std::set<std::string> tracked_changes(changed->begin(), changed->end());
  if (every_change) {
    found = tracked_changes;
  } else {
    // Only the overlap matters: with a and b changed here and b and c changed by the target, just
    // b is found.
    auto moved = names_of(process, repo, {"diff", "-z", "--name-only", "--no-renames", *head, target, "--"},
                          "git diff --name-only HEAD " + target);
    if (!moved) return unexpected(std::move(moved).error());
    for (const auto& path : *moved) {
      if (tracked_changes.count(path)) found.insert(path);
    }
  }
  // Paths the target adds: anything the user has there, or at a folder of one, git does not track.
  auto added = names_of(process, repo, {"diff", "-z", "--name-only", "--no-renames", "--diff-filter=A", *head, target, "--"},
                        "git diff --diff-filter=A HEAD " + target);
  if (!added) return unexpected(std::move(added).error());
  const fs::path root(repo);
  for (const auto& path : *added) {
    // Such a path is already in `found`: the added paths are a subset of the moved ones, and
    // `every_change` took all tracked changes.
    if (tracked_changes.count(path)) continue;
    if (occupied(root, path)) {
      found.insert(path);
      continue;
    }
    // Walks the parent folders from the top: for "a/b/c.txt" it tries "a", then "a/b". A file or
    // link there blocks the folder the target needs, so that name is recorded instead of the path
    // below it.
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      const std::string folder = path.substr(0, slash);
      std::error_code error;
      auto status = fs::symlink_status(root / folder, error);
      if (!error && status.type() != fs::file_type::not_found && status.type() != fs::file_type::directory) {
        found.insert(folder);
        break;
      }
    }
  }
  return std::vector<std::string>(found.begin(), found.end());
}

Result<left_behind::KeptCommit> keep(const process::Process& process, const std::string& repo,
                               const ref_names::BranchName& branch, const std::vector<std::string>& paths,
                               const std::string& why) {
  auto record = save_record::record_path(repo);
  if (!record) return unexpected(std::move(record).error());
  // A separate index file lets the paths be staged without touching what the user has staged.
  const std::string index = (record->parent_path() / "tolvane-set-aside.index").string();
  std::error_code ignored;
  // A leftover from an interrupted run must not feed old entries into this one.
  fs::remove(index, ignored);
  auto head = left_behind::resolve(process, repo, "HEAD^{commit}");
  if (!head) return unexpected(std::move(head).error());

  auto step = [&](const std::vector<std::string>& args, const std::string& command) -> Result<std::string> {
    auto out = git_runner::run_git_on_index(process, repo, index, args);
    if (!out) return unexpected(std::move(out).error());
    if (out->code != 0) return unexpected(git_runner::reasoned_failure(command, *out));
    return std::string(ascii::trim(out->stdout_text));
  };
  // `--all` also records deleted files, and `--force` takes in ignored ones, which the search can
  // report too.
  std::vector<std::string> add = {"add", "--all", "--force", "--"};
  for (const auto& spec : git_runner::literal_pathspecs(paths)) add.push_back(spec);
  std::string message = why + "\n\n";
  for (const auto& path : paths) message += path + "\n";

  // Run on the spot as a lambda, so that each early return inside still reaches the removal of the
  // temporary index below.
  auto made = [&]() -> Result<std::string> {
    // Starting from HEAD's entries makes the commit differ from HEAD in `paths` alone; from an
    // empty index it would seem to delete all other files.
    auto read = step(*head ? std::vector<std::string>{"read-tree", **head} : std::vector<std::string>{"read-tree", "--empty"},
                     "git read-tree HEAD");
    if (!read) return unexpected(std::move(read).error());
    auto added = step(add, "git add --all");
    if (!added) return unexpected(std::move(added).error());
    auto tree = step({"write-tree"}, "git write-tree");
    if (!tree) return unexpected(std::move(tree).error());
    std::vector<std::string> commit = {"commit-tree", *tree};
    // On a branch without commits the commit gets no parent.
    if (*head) commit.insert(commit.end(), {"-p", **head});
    auto out = run_git(process, repo, commit, message);
    if (!out) return unexpected(std::move(out).error());
    // Any non-zero exit leads to the second try, so a failure with another cause is reported from
    // that one.
    if (out->code != 0) {
      // Without an identity of the clone's the work is still kept, credited to the app.
      std::vector<std::string> credited = {"-c", "user.name=tolvane", "-c", "user.email=tolvane@localhost"};
      credited.insert(credited.end(), commit.begin(), commit.end());
      out = run_git(process, repo, credited, message);
      if (!out) return unexpected(std::move(out).error());
      if (out->code != 0) return unexpected(git_runner::reasoned_failure("git commit-tree", *out));
    }
    return std::string(ascii::trim(out->stdout_text));
  }();
  fs::remove(index, ignored);
  if (!made) return unexpected(std::move(made).error());
  // Until a ref points at it the new commit is unreachable, and git could prune it.
  auto kept = left_behind::keep_commits(process, repo, branch, {*made});
  if (!kept) return unexpected(std::move(kept).error());
  if (kept->empty()) return unexpected(AppError::unexpected("git kept nothing for " + *made));
  return kept->front();
}

Result<Unit> clear(const process::Process& process, const std::string& repo, const std::vector<std::string>& paths) {
  // Without this, `ls-tree` with no paths would list all of HEAD and the checkout below would
  // discard every tracked change.
  if (paths.empty()) return Unit{};
  auto head = left_behind::resolve(process, repo, "HEAD^{commit}");
  if (!head) return unexpected(std::move(head).error());
  std::vector<std::string> in_head;
  if (*head) {
    std::vector<std::string> list = {"ls-tree", "-r", "-z", "--name-only", **head, "--"};
    for (const auto& spec : git_runner::literal_pathspecs(paths)) list.push_back(spec);
    auto listed = names_of(process, repo, list, "git ls-tree HEAD");
    if (!listed) return unexpected(std::move(listed).error());
    in_head = std::move(*listed);
  }
  // Names are matched exactly, so a folder always lands here. If "a" is given and HEAD holds a/x,
  // "a" goes to `others` and a/x to `in_head`: "a" is removed first, then a/x is written back.
  std::vector<std::string> others;
  for (const auto& path : paths) {
    if (std::find(in_head.begin(), in_head.end(), path) == in_head.end()) others.push_back(path);
  }
  if (!others.empty()) {
    // `--ignore-unmatch` lets untracked paths pass. `--cached` touches only the index; the files
    // themselves go in the loop below.
    std::vector<std::string> unstage = {"rm", "-r", "-q", "--cached", "--ignore-unmatch", "--"};
    for (const auto& spec : git_runner::literal_pathspecs(others)) unstage.push_back(spec);
    auto out = run_git(process, repo, unstage);
    if (!out) return unexpected(std::move(out).error());
    if (out->code != 0) return unexpected(git_runner::reasoned_failure("git rm --cached", *out));
    for (const auto& path : others) {
      std::error_code error;
      fs::remove_all(fs::path(repo) / path, error);
      if (error) return unexpected(AppError::io(path, error.message()));
    }
  }
  if (!in_head.empty()) {
    // `in_head` is filled only when HEAD has a commit, so `*head` is set here. Naming the commit
    // makes checkout reset the index entries as well as the files.
    std::vector<std::string> restore = {"checkout", **head, "--"};
    for (const auto& spec : git_runner::literal_pathspecs(in_head)) restore.push_back(spec);
    auto out = run_git(process, repo, restore);
    if (!out) return unexpected(std::move(out).error());
    if (out->code != 0) return unexpected(git_runner::reasoned_failure("git checkout HEAD --", *out));
  }
  return Unit{};
}

}  // namespace tolvane_lib::set_aside
