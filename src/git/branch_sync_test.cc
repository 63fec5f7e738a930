#include "git/branch_sync.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/git_fixture.h"
#include "support/temp_dir.h"

namespace tolvane_lib::branch_sync {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::GitFixture;

/// A clone on "tr" that origin has, and a colleague's clone that moves origin.
class SyncRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = git_.make_repo("app");
    origin_ = git_.root() / "app.git";
    git_.git(repo_, {"checkout", "--quiet", "-b", "tr"});
    git_.git(repo_, {"push", "--quiet", "-u", "origin", "tr"});
    other_ = git_.clone(origin_, "other");
    git_.git(other_, {"checkout", "--quiet", "tr"});
  }
  Result<SyncOutcome> sync() { return sync_branch_with(process::SystemProcess{}, repo_.string(), "tr"); }
  std::string commit(const fs::path& repo, const std::string& file, const std::string& text) {
    git_.write(repo, file, text);
    git_.commit_all(repo, text);
    return git_.rev(repo, "HEAD");
  }
  std::string pushed(const std::string& file, const std::string& text) {
    git_.git(other_, {"pull", "--quiet", "--ff-only", "origin", "tr"});
    std::string sha = commit(other_, file, text);
    git_.git(other_, {"push", "--quiet", "origin", "tr"});
    return sha;
  }

  GitFixture git_;
  fs::path repo_, origin_, other_;
};

TEST_F(SyncRepo, BringsTheBranchToOriginsTipAndNeverPushes) {
  // Origin has nothing new: nothing moves, even with a commit of the user's not pushed yet.
  std::string mine = commit(repo_, "mine.txt", "mine\n");
  auto got = sync();
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  EXPECT_EQ(*got, (SyncOutcome{SyncState::Current, mine, {}}));
  git_.git(repo_, {"push", "--quiet", "origin", "tr"});

  // A colleague's push: the branch moves on; an uncommitted file elsewhere stays.
  std::string theirs = pushed("theirs.txt", "theirs\n");
  git_.write(repo_, "README.md", "uncommitted\n");
  got = sync();
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  EXPECT_EQ(*got, (SyncOutcome{SyncState::FastForwarded, theirs, {}}));
  EXPECT_EQ(git_.rev(repo_, "tr"), theirs);
  EXPECT_EQ(tolvane_tests::read_text(repo_ / "README.md"), "uncommitted\n");
  git_.git(repo_, {"checkout", "--quiet", "--", "README.md"});

  // Both moved on: the user's commit leaves the branch, kept in a ref and named.
  std::string saved = commit(repo_, "saved.txt", "saved\n");
  std::string again = pushed("theirs.txt", "theirs again\n");
  got = sync();
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  const std::string ref = "refs/tolvane/kept/tr/" + saved;
  EXPECT_EQ(*got, (SyncOutcome{SyncState::MovedOver, again, {{ref, saved, "saved"}}}));
  EXPECT_EQ(git_.rev(repo_, "tr"), again);
  EXPECT_EQ(git_.rev(repo_, ref), saved);
  EXPECT_EQ(git_.git(origin_, {"rev-parse", "tr"}), again + "\n");
}

TEST_F(SyncRepo, WhatCannotMoveIsRefusedAndNothingChanges) {
  // An uncommitted change to a file origin's work touches: git refuses, and says why.
  std::string theirs = pushed("README.md", "theirs\n");
  git_.write(repo_, "README.md", "uncommitted\n");
  std::string before = git_.rev(repo_, "tr");
  auto got = sync();
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().as<AppError::Process>(), nullptr) << to_json(got.error()).dump();
  EXPECT_EQ(git_.rev(repo_, "tr"), before);
  EXPECT_EQ(tolvane_tests::read_text(repo_ / "README.md"), "uncommitted\n");
  // Once the change is gone, the same sync works.
  git_.git(repo_, {"checkout", "--quiet", "--", "README.md"});
  got = sync();
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  EXPECT_EQ(got->head_sha, theirs);

  // Another branch checked out: refused before any fetch.
  git_.git(repo_, {"checkout", "--quiet", "main"});
  got = sync();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), AppError::unexpected("The working tree is not on `tr`. Open the branch again before saving."));

  // A branch origin lacks is the push's to create.
  git_.git(repo_, {"checkout", "--quiet", "-b", "fresh"});
  auto fresh = sync_branch_with(process::SystemProcess{}, repo_.string(), "fresh");
  ASSERT_TRUE(fresh.has_value()) << to_json(fresh.error()).dump();
  EXPECT_EQ(fresh->state, SyncState::NotOnOrigin);
}

TEST(SyncJson, FieldsInDeclaredOrder) {
  nlohmann::ordered_json j = SyncOutcome{SyncState::MovedOver, "abc", {{"r", "d", "s"}}};
  EXPECT_EQ(j.dump(), R"({"state":"movedOver","headSha":"abc","kept":[{"ref":"r","sha":"d","subject":"s"}]})");
  nlohmann::ordered_json none = SyncOutcome{SyncState::NotOnOrigin, "", {}};
  EXPECT_EQ(none.dump(), R"({"state":"notOnOrigin","headSha":"","kept":[]})");
}

}  // namespace
}  // namespace tolvane_lib::branch_sync
