/*
 * Exercises keeping, listing, discarding and pruning against real git repositories: the user's
 * clone, a colleague's clone and the origin they share. The first tests follow single commits
 * through those steps, including subjects with shell text and separator bytes. The table test then
 * moves origin's branch under the user in several ways, runs a checkout or a sync, and demands
 * that no commit of the user's disappears. A last test fixes the JSON text.
 */
#include "git/left_behind.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "git/branch_sync.h"
#include "git/checkout.h"
#include "support/git_fixture.h"

namespace tolvane_lib::left_behind {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::GitFixture;

/// The user's clone on "tr" (pushed), and a colleague's clone with an identity of its own.
class KeptRepo : public ::testing::Test {
 protected:
  // Both clones start on "tr" at the same commit. The colleague's own name and address are what
  // make the `mine` flag differ between the two.
  void SetUp() override {
    repo_ = git_.make_repo("app");
    origin_ = git_.root() / "app.git";
    git_.git(repo_, {"checkout", "--quiet", "-b", "tr"});
    git_.git(repo_, {"push", "--quiet", "-u", "origin", "tr"});
    other_ = git_.clone(origin_, "other");
    git_.git(other_, {"config", "user.name", "Colleague"});
    git_.git(other_, {"config", "user.email", "colleague@example.com"});
    git_.git(other_, {"checkout", "--quiet", "tr"});
  }
  // The text serves as both file content and commit message, so the expected subjects below are
  // the texts without their final newline.
  std::string commit(const fs::path& repo, const std::string& file, const std::string& text) {
    git_.write(repo, file, text);
    git_.commit_all(repo, text);
    return git_.rev(repo, "HEAD");
  }
  // Calls the variant that does not prune, so a test can see a commit leave the list while its ref
  // still exists.
  std::vector<KeptEntry> listed() {
    auto got = list_kept_with(process::SystemProcess{}, repo_.string());
    EXPECT_TRUE(got.has_value()) << to_json(got.error()).dump();
    return got ? *got : std::vector<KeptEntry>{};
  }
  /// True when `sha` is on a branch of origin, on the clone's `branch`, or in the kept list.
  bool accounted_for(const std::string& sha, const std::string& branch, const std::vector<KeptEntry>& kept) {
    // Asks origin itself, not the clone's tracking refs, which may be out of date. A commit origin
    // has never seen makes git fail, and the next test decides.
    auto on_origin = git_.try_git(origin_, {"branch", "--contains", sha});
    if (on_origin && on_origin->code == 0 && !on_origin->stdout_text.empty()) return true;
    if (git_.try_git(repo_, {"merge-base", "--is-ancestor", sha, "refs/heads/" + branch})->code == 0) return true;
    return std::any_of(kept.begin(), kept.end(), [&](const KeptEntry& e) { return e.sha == sha; });
  }

  GitFixture git_;
  fs::path repo_, origin_, other_;
};

TEST_F(KeptRepo, KeepsEachCommitUnderItsOwnRefAndListsItFromTheRefs) {
  // The tip before the two commits, used as the place the branch would move to.
  const std::string base = git_.rev(repo_, "tr");
  std::string first = commit(repo_, "locales/de/common.json", "{\"a\":\"A\"}\n");
  std::string second = commit(repo_, "docs/de.md", "doc\n");
  auto name = ref_names::BranchName::parse("tr");
  ASSERT_TRUE(name.has_value());
  // Only the keeping is run; the branch does not move. That is why "tr" is still at `second`
  // further down, and why pushing it later brings both commits to origin.
  auto kept = keep_left_behind(process::SystemProcess{}, repo_.string(), *name, second, base);
  ASSERT_TRUE(kept.has_value()) << to_json(kept.error()).dump();
  EXPECT_EQ(*kept, (std::vector<KeptCommit>{{"refs/tolvane/kept/tr/" + first, first, "{\"a\":\"A\"}"},
                                            {"refs/tolvane/kept/tr/" + second, second, "doc"}}));
  // Kept again: nothing new, nothing lost.
  ASSERT_TRUE(keep_left_behind(process::SystemProcess{}, repo_.string(), *name, second, base).has_value());

  auto list = listed();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].sha, first);
  EXPECT_EQ(list[0].branch, "tr");
  EXPECT_EQ(list[0].files, (std::vector<std::string>{"locales/de/common.json"}));
  EXPECT_EQ(list[0].date, "2024-01-02T03:04:05+00:00");
  EXPECT_TRUE(list[0].mine);
  EXPECT_EQ(list[1].sha, second);
  EXPECT_EQ(list[1].files, (std::vector<std::string>{"docs/de.md"}));

  // Discarding one ends only its ref; a second discard of it is no error; other refs are refused.
  ASSERT_TRUE(discard_kept_with(process::SystemProcess{}, repo_.string(), list[0].ref).has_value());
  // The ref is already gone here, which a repeated click or a second window can cause; the call
  // must still succeed.
  ASSERT_TRUE(discard_kept_with(process::SystemProcess{}, repo_.string(), list[0].ref).has_value());
  list = listed();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].sha, second);
  // Three of these fail the prefix test. "keptx" shows why the prefix ends in a slash, and the
  // bare prefix passes that test but is caught by its length.
  for (const std::string ref : {"refs/heads/tr", "refs/tolvane/kept/", "--all", "refs/tolvane/keptx/tr/a"}) {
    auto refused = discard_kept_with(process::SystemProcess{}, repo_.string(), ref);
    ASSERT_FALSE(refused.has_value()) << ref;
    EXPECT_EQ(refused.error(), AppError::unexpected("`" + ref + "` is not a kept commit.")) << ref;
  }
  // The refused "refs/heads/tr" must still exist, at the same commit.
  EXPECT_EQ(git_.rev(repo_, "tr"), second);

  // Once origin holds it, it leaves the list and prune ends its ref.
  git_.git(repo_, {"push", "--quiet", "origin", "tr"});
  // A push also updates the clone's tracking ref, so no fetch is needed. The list is empty before
  // any prune has run.
  EXPECT_TRUE(listed().empty());
  auto pruned = prune_contained_with(process::SystemProcess{}, repo_.string());
  ASSERT_TRUE(pruned.has_value()) << to_json(pruned.error()).dump();
  // Only the second ref is left to end, as the first was discarded above.
  EXPECT_EQ(*pruned, (std::vector<std::string>{"refs/tolvane/kept/tr/" + second}));
  EXPECT_FALSE(git_.try_git(repo_, {"rev-parse", "--verify", "--quiet", "refs/tolvane/kept/tr/" + second})->code == 0);
}

TEST_F(KeptRepo, NamesWhoseCommitItIsAndHostileTexts) {
  const std::string base = git_.rev(other_, "tr");
  // The subject holds \x1f, the byte that separates fields in the log format, so it comes back
  // whole only if the parser takes everything after the fourth separator as subject.
  std::string theirs = commit(other_, "x.txt", "$(touch PWNED) \x1f <b>");
  git_.git(other_, {"push", "--quiet", "origin", "tr"});
  git_.git(repo_, {"fetch", "--quiet", "origin"});
  auto name = ref_names::BranchName::parse("tr");
  ASSERT_TRUE(name.has_value());
  // Origin holds it: nothing to keep.
  auto none = keep_left_behind(process::SystemProcess{}, repo_.string(), *name, theirs, base);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  // keep_left_behind has just found nothing to keep, so the commit is pinned directly while the
  // fetched object is at hand.
  ASSERT_TRUE(keep_commits(process::SystemProcess{}, repo_.string(), *name, {theirs}).has_value());
  // Takes the commit off origin again. After the fetch no tracking ref reaches it, and the kept
  // ref alone makes it show in the list.
  git_.git(other_, {"push", "--quiet", "--force", "origin", base + ":refs/heads/tr"});
  git_.git(repo_, {"fetch", "--quiet", "--prune", "origin"});
  auto list = listed();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].author, "Colleague");
  EXPECT_EQ(list[0].author_email, "colleague@example.com");
  EXPECT_FALSE(list[0].mine);
  EXPECT_EQ(list[0].subject, "$(touch PWNED) \x1f <b>");
  EXPECT_FALSE(GitFixture::pwned({repo_, other_}));
}

/// How origin's branch moves while the user is away.
enum class Move { ForcePush, StartedAgain, FastForward };
/// What the user's clone remembers of it.
enum class Memory { Reflogs, Expired, ExpiredAfterRefresh };
/// What moves the user's branch.
enum class Mover { Checkout, Sync };

TEST_F(KeptRepo, EveryCommitOfTheUsersStaysOnOriginOnTheBranchOrInTheList) {
  struct Row {
    Move move;
    Memory memory;
    Mover mover;
  };
  std::vector<Row> rows;
  // Three moves, three memories and two movers give 18 rows, run on branches tr0 to tr17 so that
  // no row meets another's refs.
  for (Move move : {Move::ForcePush, Move::StartedAgain, Move::FastForward})
    for (Memory memory : {Memory::Reflogs, Memory::Expired, Memory::ExpiredAfterRefresh})
      for (Mover mover : {Mover::Checkout, Mover::Sync}) rows.push_back({move, memory, mover});

  int n = 0;
  for (const Row& row : rows) {
    const std::string branch = "tr" + std::to_string(n++);
    const std::string label = branch + " move " + std::to_string(int(row.move)) + " memory " +
                              std::to_string(int(row.memory)) + " mover " + std::to_string(int(row.mover));
    git_.git(repo_, {"checkout", "--quiet", "-b", branch, "main"});
    // Pushed once at main and again after the first commit, so the tracking ref has moved within
    // this clone before its log is used or expired.
    git_.git(repo_, {"push", "--quiet", "-u", "origin", branch});
    std::string pushed = commit(repo_, "locales/de/" + branch + ".json", "{\"p\":\"" + branch + "\"}\n");
    git_.git(repo_, {"push", "--quiet", "origin", branch});
    // Sits on top of `pushed` and never reaches origin by a push of this test, so it depends on
    // the branch or the kept list in each row.
    std::string unpushed = commit(repo_, "locales/fr/" + branch + ".json", "{\"u\":\"" + branch + "\"}\n");

    // Gives the colleague origin's current tip, which the fast-forward case builds on.
    git_.git(other_, {"fetch", "--quiet", "origin"});
    switch (row.move) {
      case Move::ForcePush:
        // Restarting from main leaves `pushed` out of the rewritten branch, so the push needs
        // "--force".
        git_.git(other_, {"checkout", "--quiet", "-B", branch, "main"});
        commit(other_, "rewrite.txt", branch);
        git_.git(other_, {"push", "--quiet", "--force", "origin", branch});
        break;
      case Move::StartedAgain:
        // With the branch deleted first, the later push creates it anew and needs no force,
        // although its history is just as unrelated to the user's commits.
        git_.git(other_, {"push", "--quiet", "origin", "--delete", branch});
        git_.git(other_, {"checkout", "--quiet", "-B", branch, "main"});
        commit(other_, "again.txt", branch);
        git_.git(other_, {"push", "--quiet", "origin", branch});
        break;
      case Move::FastForward:
        // Builds on `pushed`, so origin keeps that commit and only `unpushed` is at risk.
        git_.git(other_, {"checkout", "--quiet", "-B", branch, "origin/" + branch});
        commit(other_, "more.txt", branch);
        git_.git(other_, {"push", "--quiet", "origin", branch});
        break;
    }
    // Removes the log entries that origin_values reads, leaving the mover without the record of
    // origin's earlier tips.
    if (row.memory != Memory::Reflogs) git_.git(repo_, {"reflog", "expire", "--expire=now", "--all"});
    // The tracking ref now stands at origin's new tip before the mover runs. The fetch follows the
    // expiry, so a log entry it writes is not expired with the others.
    if (row.memory == Memory::ExpiredAfterRefresh) git_.git(repo_, {"fetch", "--quiet", "--prune", "origin"});

    std::vector<KeptCommit> said;
    if (row.mover == Mover::Checkout) {
      // Leaves the branch first, so that the checkout under test really switches to it. The sync
      // runs with the branch still checked out.
      git_.git(repo_, {"checkout", "--quiet", "main"});
      auto out = checkout::checkout_branch_with(process::SystemProcess{}, repo_.string(), branch,
                                                [](auto, auto, auto) {});
      ASSERT_TRUE(out.has_value()) << label << to_json(out.error()).dump();
      said = out->kept;
    } else {
      auto out = branch_sync::sync_branch_with(process::SystemProcess{}, repo_.string(), branch);
      ASSERT_TRUE(out.has_value()) << label << to_json(out.error()).dump();
      said = out->kept;
    }
    auto list = listed();
    for (const std::string& sha : {pushed, unpushed}) {
      EXPECT_TRUE(accounted_for(sha, branch, list)) << label << " lost " << sha;
    }
    // What the move named is what the list holds now, with the user's commits marked theirs.
    for (const KeptCommit& k : said) {
      auto entry = std::find_if(list.begin(), list.end(), [&](const KeptEntry& e) { return e.ref == k.ref; });
      ASSERT_NE(entry, list.end()) << label << " " << k.ref;
      EXPECT_EQ(entry->mine, k.sha == pushed || k.sha == unpushed) << label;
    }
    // A commit the branch no longer holds was named by the move itself.
    for (const std::string& sha : {pushed, unpushed}) {
      // Still on the branch, so the move had nothing to report for it.
      if (git_.try_git(repo_, {"merge-base", "--is-ancestor", sha, "refs/heads/" + branch})->code == 0) continue;
      EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const KeptCommit& k) { return k.sha == sha; }))
          << label << " moved " << sha << " off silently";
    }
    // Each row starts afresh.
    for (const KeptEntry& e : list) ASSERT_TRUE(discard_kept_with(process::SystemProcess{}, repo_.string(), e.ref).has_value());
  }
}

// Compares the dumped text, not parsed values, so key order and spelling such as "authorEmail"
// count. The text fields of each struct hold different letters, so two swapped ones would show.
TEST(KeptJson, FieldsInDeclaredOrder) {
  nlohmann::ordered_json one = KeptCommit{"r", "s", "t"};
  EXPECT_EQ(one.dump(), R"({"ref":"r","sha":"s","subject":"t"})");
  nlohmann::ordered_json entry = KeptEntry{"r", "b", "s", "a", "e", "d", "t", {"f"}, true};
  EXPECT_EQ(entry.dump(),
            R"({"ref":"r","branch":"b","sha":"s","author":"a","authorEmail":"e","date":"d","subject":"t","files":["f"],"mine":true})");
}

}  // namespace
}  // namespace tolvane_lib::left_behind
