/*
 * Runs the branch sync against real git repositories in a temporary folder. The fixture keeps two
 * clones of one origin: the first is the one being synced, and the second pushes commits so that
 * origin moves without the first clone knowing. Tests arrange commits or uncommitted files, sync,
 * then compare the reported outcome with the refs and files git really left. The stop test swaps
 * origin for a silent local server and needs a second thread, while the JSON test builds outcomes
 * by hand and runs no git.
 */
#include "git/branch_sync.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "git/git_runner.h"
#include "git/save_stop.h"
#include "support/git_fixture.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace tolvane_lib::branch_sync {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::GitFixture;

/// A clone on "tr" that origin has, and a colleague's clone that moves origin.
class SyncRepo : public ::testing::Test {
 protected:
  // The order matters: "tr" has to be on origin before the second clone is made, because the
  // checkout there creates its local "tr" from the remote-tracking branch the clone brought along.
  // The first clone is left on "tr", which the sync requires.
  void SetUp() override {
    repo_ = git_.make_repo("app");
    origin_ = git_.root() / "app.git";
    git_.git(repo_, {"checkout", "--quiet", "-b", "tr"});
    git_.git(repo_, {"push", "--quiet", "-u", "origin", "tr"});
    other_ = git_.clone(origin_, "other");
    git_.git(other_, {"checkout", "--quiet", "tr"});
  }
  // Default options: nothing is set aside, and with no translation folders given every file counts
  // as a translation.
  Result<SyncOutcome> sync() { return sync_branch_with(process::SystemProcess{}, repo_.string(), "tr"); }
  // The text serves as both file content and commit message, so "saved\n" gives a commit whose
  // subject is "saved".
  std::string commit(const fs::path& repo, const std::string& file, const std::string& text) {
    git_.write(repo, file, text);
    git_.commit_all(repo, text);
    return git_.rev(repo, "HEAD");
  }
  // Pulls first because the first clone may have pushed in between; a push from a stale "tr" would
  // be rejected as not a fast-forward. The first clone's remote-tracking ref stays behind until
  // its next sync.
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
  SyncOutcome current;
  current.head_sha = mine;
  // Comparing whole outcomes also checks that every field not set here stayed empty.
  EXPECT_EQ(*got, current);
  // Once this commit is on origin, the colleague's next one builds on it, so the following sync is
  // a fast-forward and not a move.
  git_.git(repo_, {"push", "--quiet", "origin", "tr"});

  // A colleague's push: the branch moves on; an uncommitted file elsewhere stays.
  std::string theirs = pushed("theirs.txt", "theirs\n");
  git_.write(repo_, "README.md", "uncommitted\n");
  got = sync();
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  SyncOutcome forward;
  forward.state = SyncState::FastForwarded;
  forward.head_sha = theirs;
  EXPECT_EQ(*got, forward);
  EXPECT_EQ(git_.rev(repo_, "tr"), theirs);
  EXPECT_EQ(tolvane_tests::read_text(repo_ / "README.md"), "uncommitted\n");
  git_.git(repo_, {"checkout", "--quiet", "--", "README.md"});

  // Both moved on: the user's commit leaves the branch, kept in a ref and named.
  std::string saved = commit(repo_, "saved.txt", "saved\n");
  // This commit and the user's share one parent, so neither tip contains the other and a
  // fast-forward is impossible.
  std::string again = pushed("theirs.txt", "theirs again\n");
  got = sync();
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  const std::string ref = "refs/tolvane/kept/tr/" + saved;
  SyncOutcome moved;
  moved.state = SyncState::MovedOver;
  moved.head_sha = again;
  moved.kept = {{ref, saved, "saved"}};
  // The same commit is in both lists: kept because no branch of origin holds it, carried because
  // origin never had it. Nothing was dropped.
  moved.carried = {{saved, "saved"}};
  EXPECT_EQ(*got, moved);
  EXPECT_EQ(git_.rev(repo_, "tr"), again);
  EXPECT_EQ(git_.rev(repo_, ref), saved);
  EXPECT_EQ(git_.git(origin_, {"rev-parse", "tr"}), again + "\n");
}

TEST_F(SyncRepo, WhatCannotMoveIsRefusedAndNothingChanges) {
  // An uncommitted change to a file origin's work touches: refused, the file named.
  std::string theirs = pushed("README.md", "theirs\n");
  git_.write(repo_, "README.md", "uncommitted\n");
  std::string before = git_.rev(repo_, "tr");
  auto got = sync();
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  EXPECT_EQ(got->state, SyncState::TreeInTheWay);
  EXPECT_EQ(got->files, std::vector<std::string>{"README.md"});
  EXPECT_EQ(git_.rev(repo_, "tr"), before);
  EXPECT_EQ(tolvane_tests::read_text(repo_ / "README.md"), "uncommitted\n");
  // Once the change is gone, the same sync works.
  git_.git(repo_, {"checkout", "--quiet", "--", "README.md"});
  // The refused sync left the branch behind origin, so this one still has the colleague's commit
  // to bring in.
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

TEST_F(SyncRepo, CommitsOriginNeverHadOutsideTheTranslationsAreNotMoved) {
  SyncOptions two_projects;
  // The second folder is written with a leading "./" and a trailing slash, and must still match
  // "site/fr/b.json" below.
  two_projects.translation_folders = std::vector<std::string>{"docs", "./site/"};
  std::string docs = commit(repo_, "docs/de/a.json", "{\"a\": \"docs\"}\n");
  std::string tool = commit(repo_, "tools/x.sh", "echo\n");
  // Without a new commit on origin there would be nothing to move for, and the outside file would
  // never matter.
  pushed("theirs.txt", "theirs\n");
  std::string before = git_.rev(repo_, "tr");
  auto got = sync_branch_with(process::SystemProcess{}, repo_.string(), "tr", two_projects);
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  EXPECT_EQ(got->state, SyncState::WouldMove);
  // One outside file holds back the whole move, yet the translation committed before it is not
  // named.
  EXPECT_EQ(got->outside, std::vector<std::string>{"tools/x.sh"});
  EXPECT_EQ(git_.rev(repo_, "tr"), before);

  // Translations of two projects alone: both commits are carried forward.
  git_.git(repo_, {"reset", "--quiet", "--hard", docs});
  std::string site = commit(repo_, "site/fr/b.json", "{\"b\": \"site\"}\n");
  got = sync_branch_with(process::SystemProcess{}, repo_.string(), "tr", two_projects);
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  EXPECT_EQ(got->state, SyncState::MovedOver);
  // Stops the test here on a wrong size, since the lines below index the list, oldest commit
  // first.
  ASSERT_EQ(got->carried.size(), 2u);
  EXPECT_EQ(got->carried[0].sha, docs);
  EXPECT_EQ(got->carried[1].sha, site);
  EXPECT_TRUE(got->dropped.empty());
}

TEST_F(SyncRepo, AFailedFetchSaysEveryDecisiveLine) {
  git_.git(repo_, {"remote", "set-url", "origin", (git_.root() / "missing.git").string()});
  auto got = sync();
  ASSERT_FALSE(got.has_value());
  const auto* fetch = got.error().as<AppError::GitFetch>();
  ASSERT_NE(fetch, nullptr) << to_json(got.error()).dump();
  // git prints these two messages on separate lines, so an error keeping just one of them fails a
  // check.
  EXPECT_NE(fetch->stderr_text.find("does not appear to be a git repository"), std::string::npos) << fetch->stderr_text;
  EXPECT_NE(fetch->stderr_text.find("Could not read from remote repository"), std::string::npos) << fetch->stderr_text;
}

TEST_F(SyncRepo, StopEndsAFetchThatHangs) {
  // An origin that never answers: Stop (cancel_save) ends the fetch at once.
  tolvane_tests::LoopbackServer server(nullptr);
  ASSERT_TRUE(server.ok());
  git_.git(repo_, {"remote", "set-url", "origin", server.url()});
  // The sync blocks this thread until the fetch ends, so the stop has to come from another one. It
  // is retried until accepted, as the sync may not be stoppable yet after the first wait.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    while (!save_stop::stop(repo_.string())) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  auto got = git_sync_branch(repo_.string(), "tr", std::nullopt, std::nullopt);
  // Joined before any assertion: a failed ASSERT returns early, and destroying a thread still
  // joinable ends the whole test program.
  stopper.join();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), AppError::unexpected(std::string(git_runner::kStopped))) << to_json(got.error()).dump();
}

TEST(SyncJson, FieldsInDeclaredOrder) {
  SyncOutcome moved;
  moved.state = SyncState::MovedOver;
  moved.head_sha = "abc";
  moved.kept = {{"r", "d", "s"}};
  moved.carried = {{"d", "s"}};
  moved.dropped = {{"e", "t"}};
  moved.files = {"a.txt"};
  moved.set_aside_ref = "k";
  nlohmann::ordered_json j = moved;
  // Compared as text, not as parsed JSON, so a change in key order fails too.
  EXPECT_EQ(j.dump(),
            R"({"state":"movedOver","headSha":"abc","kept":[{"ref":"r","sha":"d","subject":"s"}],"carried":[{"sha":"d","subject":"s"}],)"
            R"("dropped":[{"sha":"e","subject":"t"}],"files":["a.txt"],"setAsideRef":"k","outside":[]})");
  SyncOutcome gone;
  gone.state = SyncState::NotOnOrigin;
  nlohmann::ordered_json none = gone;
  // Empty lists are still written as [], and a missing ref as null, so every key is present
  // whatever the state.
  EXPECT_EQ(none.dump(),
            R"({"state":"notOnOrigin","headSha":"","kept":[],"carried":[],"dropped":[],"files":[],"setAsideRef":null,"outside":[]})");
  gone.state = SyncState::TreeInTheWay;
  EXPECT_EQ(nlohmann::ordered_json(gone)["state"], "treeInTheWay");
  gone.state = SyncState::WouldMove;
  EXPECT_EQ(nlohmann::ordered_json(gone)["state"], "wouldMove");
}

}  // namespace
}  // namespace tolvane_lib::branch_sync
