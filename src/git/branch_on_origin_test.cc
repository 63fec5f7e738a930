#include "git/branch_on_origin.h"

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/git_fixture.h"

namespace tolvane_lib::branch_on_origin {
namespace {

namespace fs = std::filesystem;

TEST(OriginState, PresentGoneNeverOrUnknown) {
  tolvane_tests::GitFixture git;
  const fs::path repo = git.make_repo("app");
  const fs::path origin = git.root() / "app.git";
  const fs::path other = git.clone(origin, "other");
  git.git(repo, {"push", "--quiet", "-u", "origin", "main"});
  // Branches the clone opened from origin (tracking it), then origin deleted.
  for (const char* branch : {"merged", "pruned", "tracked-only"}) {
    git.git(other, {"push", "--quiet", "origin", std::string("main:refs/heads/") + branch});
  }
  git.git(repo, {"fetch", "--quiet", "origin"});
  git.git(repo, {"branch", "--quiet", "--track", "merged", "origin/merged"});
  git.git(repo, {"branch", "--quiet", "--track", "pruned", "origin/pruned"});
  git.git(repo, {"branch", "--quiet", "--no-track", "tracked-only", "origin/tracked-only"});
  git.git(repo, {"branch", "--quiet", "local-only"});
  for (const char* branch : {"merged", "pruned", "tracked-only"}) {
    git.git(other, {"push", "--quiet", "origin", "--delete", branch});
  }
  git.git(repo, {"update-ref", "-d", "refs/remotes/origin/pruned"});

  const struct {
    const char* branch;
    OriginState want;
  } cases[] = {
      {"main", OriginState::kPresent},
      {"merged", OriginState::kGone},        // its remote-tracking ref and upstream are left
      {"pruned", OriginState::kGone},        // a Refresh dropped the remote-tracking ref
      {"tracked-only", OriginState::kGone},  // no upstream, the remote-tracking ref is left
      {"local-only", OriginState::kNever},
      {"nowhere", OriginState::kNever},
  };
  process::SystemProcess real(std::nullopt);
  for (const auto& c : cases) {
    auto got = origin_state_with(real, repo.string(), c.branch);
    ASSERT_TRUE(got.has_value()) << c.branch << ": " << to_json(got.error()).dump();
    EXPECT_EQ(state_name(*got), state_name(c.want)) << c.branch;
  }

  // Origin out of reach: unknown, and known again once it is back.
  fs::rename(origin, git.root() / "away.git");
  auto away = origin_state_with(real, repo.string(), "merged");
  ASSERT_TRUE(away.has_value());
  EXPECT_EQ(*away, OriginState::kUnknown);
  fs::rename(git.root() / "away.git", origin);
  EXPECT_EQ(origin_state_with(real, repo.string(), "merged").value(), OriginState::kGone);

  // A name git would read as an option never reaches it.
  auto hostile = origin_state_with(real, repo.string(), "--upload-pack=touch PWNED");
  EXPECT_FALSE(hostile.has_value());
  EXPECT_FALSE(tolvane_tests::GitFixture::pwned({repo}));
}

}  // namespace
}  // namespace tolvane_lib::branch_on_origin
