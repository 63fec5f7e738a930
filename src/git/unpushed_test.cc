/*
 * Runs the count against real git in one repository shared by a table of cases, each starting from
 * main as it was pushed and putting main back afterwards.
 */
#include "git/unpushed.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/git_fixture.h"

namespace tolvane_lib::unpushed {
namespace {

TEST(Unpushed, CommitsOriginLacksCount) {
  tolvane_tests::GitFixture git;
  const std::filesystem::path repo = git.make_repo("app");
  // With -u main gets an upstream, which the second case counts against.
  git.git(repo, {"push", "--quiet", "-u", "origin", "main"});
  struct Case {
    std::string name;
    std::vector<std::vector<std::string>> steps;
    uint32_t unpushed;
  };
  // Branches made by a case stay, so each needs its own name. In the "gone" case, deleting the
  // pushed branch also drops its remote-tracking ref, so x counts again beside y, giving 2.
  const Case cases[] = {
      {"a pushed branch", {}, 0},
      {"a commit on a branch with an upstream", {{"commit", "--quiet", "--allow-empty", "-m", "x"}}, 1},
      {"a new branch with two commits and no upstream",
       {{"checkout", "--quiet", "-b", "t"},
        {"commit", "--quiet", "--allow-empty", "-m", "x"},
        {"commit", "--quiet", "--allow-empty", "-m", "y"}},
       2},
      {"a new branch without commits of its own", {{"checkout", "--quiet", "-b", "u"}}, 0},
      {"a branch whose upstream is gone",
       {{"checkout", "--quiet", "-b", "gone"},
        {"commit", "--quiet", "--allow-empty", "-m", "x"},
        {"push", "--quiet", "-u", "origin", "gone"},
        {"push", "--quiet", "origin", "--delete", "gone"},
        {"commit", "--quiet", "--allow-empty", "-m", "y"}},
       2},
      {"a detached HEAD", {{"commit", "--quiet", "--allow-empty", "-m", "z"}, {"checkout", "--quiet", "--detach"}}, 0},
  };
  process::SystemProcess real(std::nullopt);
  for (const Case& c : cases) {
    for (const auto& step : c.steps) git.git(repo, step);
    auto count = unpushed_count_with(real, repo.string());
    ASSERT_TRUE(count) << c.name;
    EXPECT_EQ(*count, c.unpushed) << c.name;
    // Checkout comes first so that the reset moves main and not the case's branch. Without the
    // reset, the second case's commit would stay on main and the next branch would count 3 instead
    // of 2.
    git.git(repo, {"checkout", "--quiet", "main"});
    git.git(repo, {"reset", "--quiet", "--hard", "origin/main"});
  }
}

}  // namespace
}  // namespace tolvane_lib::unpushed
