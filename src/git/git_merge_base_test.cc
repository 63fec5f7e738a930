/*
 * Checks the merge-base lookup from its parts up to real git: the error mapping on plain text, the
 * command line through a scripted process, and the answers for a small repository with related and
 * unrelated branches.
 */
#include "git/git_merge_base.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_process.h"
#include "support/git_fixture.h"

namespace tolvane_lib::git_merge_base {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::FakeProcess;
using tolvane_tests::GitFixture;

// Blank text counts as silence. In the last row each line is trimmed but both are kept, so "
// fatal: something  \nelse" gives "fatal: something\nelse".
TEST(MapMergeBaseError, FixedMessages) {
  const struct {
    const char* stderr_text;
    AppError want;
  } cases[] = {
      {"  \n", AppError::unexpected("No common ancestor between a and b")},
      {"fatal: Not a valid object name a", AppError::unexpected("ref not found")},
      {"error: bad object deadbeef", AppError::unexpected("ref not found")},
      {"fatal: unknown revision", AppError::unexpected("ref not found")},
      {" fatal: something  \nelse", AppError::process("git merge-base a b", std::nullopt,
                                                       "fatal: something\nelse")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(map_merge_base_error("a", "b", c.stderr_text), c.want) << c.stderr_text;
  }
}

// The id is trimmed, " abc \n" to "abc", and a lone newline on exit 0 means no ancestor.
TEST(MergeBaseWith, ArgvAndRefusedOperands) {
  FakeProcess process;
  process.answer("git -C /r merge-base --end-of-options main origin/x", " abc \n");
  EXPECT_EQ(merge_base_with(process, "/r", "main", "origin/x").value(), "abc");
  FakeProcess empty;
  empty.answer("git -C /r merge-base --end-of-options a b", "\n");
  EXPECT_EQ(merge_base_with(empty, "/r", "a", "b").error(),
            AppError::unexpected("No common ancestor between a and b"));
  // One process serves both refusals, an option as first and as second operand, so its empty call
  // list covers the two.
  FakeProcess none;
  EXPECT_EQ(merge_base_with(none, "/r", "--all", "main").error(),
            AppError::unexpected("ref not found"));
  EXPECT_EQ(merge_base_with(none, "/r", "main", "-x").error(),
            AppError::unexpected("ref not found"));
  EXPECT_TRUE(none.calls().empty());
}

TEST(MergeBaseRepo, CommonAncestorUnrelatedAndUnknown) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  // Taken before either branch gets its own commit, so the expected ancestor is the tip of
  // neither.
  const std::string fork = git.rev(repo, "HEAD");
  git.git(repo, {"checkout", "--quiet", "-b", "topic"});
  git.write(repo, "a.txt", "a\n");
  git.commit_all(repo, "Topic");
  git.git(repo, {"checkout", "--quiet", "main"});
  git.write(repo, "b.txt", "b\n");
  git.commit_all(repo, "Main");
  // An orphan branch keeps the files but its first commit has no parent, so it shares content with
  // main and no history.
  git.git(repo, {"checkout", "--quiet", "--orphan", "lonely"});
  git.commit_all(repo, "Unrelated");
  const std::string r = repo.string();

  EXPECT_EQ(git_merge_base(r, "main", "topic").value(), fork);
  EXPECT_EQ(git_merge_base(r, "main", "lonely").error(),
            AppError::unexpected("No common ancestor between main and lonely"));
  EXPECT_EQ(git_merge_base(r, "main", "nope").error(), AppError::unexpected("ref not found"));
}

}  // namespace
}  // namespace tolvane_lib::git_merge_base
