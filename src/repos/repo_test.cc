#include "repos/repo.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_process.h"
#include "support/git_fixture.h"

namespace tolvane_lib::repo {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::FakeProcess;
using tolvane_tests::GitFixture;

TEST(OpenRepo, WorkingTreeSubfolderLinkAndFailures) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  const std::string root = fs::canonical(repo).string();
  EXPECT_EQ(open_repo(repo.string()).value(), (RepoInfo{root, "app", root + "/.git"}));

  fs::create_directories(repo / "sub" / "dir");
  EXPECT_EQ(open_repo((repo / "sub" / "dir" / "..").string()).value(),
            (RepoInfo{root + "/sub", "sub", root + "/.git"}));

  fs::create_directory_symlink(repo, git.root() / "link");
  EXPECT_EQ(open_repo((git.root() / "link").string()).value(), (RepoInfo{root, "app", root + "/.git"}));

  fs::path bare = git.root() / "app.git";
  EXPECT_EQ(open_repo(bare.string()).value(),
            (RepoInfo{fs::canonical(bare).string(), "app.git", fs::canonical(bare).string() + "/."}));

  fs::path plain = git.root() / "plain";
  fs::create_directories(plain);
  EXPECT_EQ(open_repo(plain.string()).error(), AppError::not_a_git_repo(fs::canonical(plain).string()));

  const std::string missing = (git.root() / "missing").string();
  EXPECT_EQ(open_repo(missing).error(), AppError::io(missing, "No such file or directory (os error 2)"));
}

TEST(OpenRepoWith, GitThatCannotStartAndTheRootFolder) {
  FakeProcess none;
  auto failed = open_repo_with(none, "/");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), AppError::io("/", "No such file or directory (os error 2)"));

  FakeProcess root;
  root.answer("git -C / rev-parse --git-dir", ".git\n");
  EXPECT_EQ(open_repo_with(root, "/").value(), (RepoInfo{"/", "/", "/.git"}));
  FakeProcess absolute;
  absolute.answer("git -C / rev-parse --git-dir", "/elsewhere/.git\n");
  EXPECT_EQ(open_repo_with(absolute, "/").value().git_dir, "/elsewhere/.git");
}

TEST(RepoJson, FieldsInDeclaredOrder) {
  nlohmann::ordered_json j = RepoInfo{"/a/b", "b", "/a/b/.git"};
  EXPECT_EQ(j.dump(), R"({"canonicalPath":"/a/b","basename":"b","gitDir":"/a/b/.git"})");
}

}  // namespace
}  // namespace tolvane_lib::repo
