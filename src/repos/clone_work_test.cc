#include "repos/clone_work.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "support/git_fixture.h"

namespace tolvane_lib::clone_work {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::GitFixture;

class UnsavedWorkTest : public ::testing::Test {
 protected:
  GitFixture git;
  process::SystemProcess process;

  /// A clone (as `git clone` makes it) of a repository with one pushed commit.
  fs::path fresh_clone() {
    fs::path work = git.make_repo("work");
    return git.clone(git.root() / "work.git", "clone");
  }

  UnsavedWork read(const fs::path& repo) {
    auto work = unsaved_work_with(process, repo.string());
    EXPECT_TRUE(work.has_value()) << (work ? "" : nlohmann::json(to_json(work.error())).dump());
    return work ? *work : UnsavedWork{};
  }
};

TEST_F(UnsavedWorkTest, AFreshCloneHoldsNothingOfItsOwn) {
  EXPECT_EQ(read(fresh_clone()), UnsavedWork{});
}

TEST_F(UnsavedWorkTest, CommitsOriginLacksOnAnyBranchAndChangesAreNamed) {
  const fs::path repo = fresh_clone();
  git.write(repo, "locales/de/common.json", "{}\n");
  git.commit_all(repo, "chore(i18n): update de (1 key)");
  git.git(repo, {"checkout", "--quiet", "-b", "fix", "origin/main"});
  git.write(repo, "fix.txt", "x\n");
  git.commit_all(repo, "Fix typo");
  // Pushed elsewhere: a branch origin has is not lost.
  git.git(repo, {"checkout", "--quiet", "-b", "pushed", "origin/main"});
  git.write(repo, "pushed.txt", "x\n");
  git.commit_all(repo, "Pushed work");
  git.git(repo, {"push", "--quiet", "origin", "pushed"});
  // Uncommitted: a change, a staged rename and an untracked file.
  git.write(repo, "README.md", "changed\n");
  git.git(repo, {"mv", "pushed.txt", "moved.txt"});
  git.write(repo, "new.txt", "new\n");

  const UnsavedWork work = read(repo);
  EXPECT_EQ(work.commit_count, 2u);
  ASSERT_EQ(work.commits.size(), 2u);
  std::set<std::pair<std::string, std::string>> named;
  for (const LocalCommit& commit : work.commits) {
    EXPECT_EQ(commit.sha, git.rev(repo, commit.branch).substr(0, commit.sha.size()));
    named.insert({commit.branch, commit.subject});
  }
  EXPECT_EQ(named, (std::set<std::pair<std::string, std::string>>{{"main", "chore(i18n): update de (1 key)"},
                                                                  {"fix", "Fix typo"}}));
  EXPECT_EQ(work.changed_count, 3u);
  EXPECT_EQ(std::set<std::string>(work.changed_paths.begin(), work.changed_paths.end()),
            (std::set<std::string>{"README.md", "moved.txt", "new.txt"}));
}

TEST_F(UnsavedWorkTest, ADetachedCommitAndARepositoryWithoutCommitsOrOrigin) {
  const fs::path repo = fresh_clone();
  git.git(repo, {"checkout", "--quiet", "--detach"});
  git.write(repo, "x.txt", "x\n");
  git.commit_all(repo, "Detached work");
  UnsavedWork work = read(repo);
  ASSERT_EQ(work.commits.size(), 1u);
  EXPECT_EQ(work.commits[0].branch, "HEAD");
  EXPECT_EQ(work.commits[0].subject, "Detached work");

  // No commits at all: nothing to lose but the files.
  const fs::path empty = git.root() / "empty";
  git.git(git.root(), {"init", "--quiet", empty.string()});
  git.write(empty, "a.txt", "a\n");
  work = read(empty);
  EXPECT_EQ(work.commit_count, 0u);
  EXPECT_EQ(work.changed_paths, std::vector<std::string>{"a.txt"});

  // Not a repository: git's failure.
  auto failed = unsaved_work_with(process, (git.root() / "missing").string());
  EXPECT_FALSE(failed.has_value());
}

}  // namespace
}  // namespace tolvane_lib::clone_work
