// Fault injection over opening a branch and a save's sync, with real git: every way origin's
// branch can move, with and without reflogs (expired, and a Refresh in between), with a clean
// tree, a local change to a file origin also changes, and a file git does not track where
// origin adds one. Each row checks that every commit and file of the user's is on the branch or
// in the kept refs, that nothing origin dropped is carried forward, and that origin's work is in.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "git/branch_sync.h"
#include "git/branches.h"
#include "git/checkout.h"
#include "support/git_fixture.h"
#include "support/temp_dir.h"

namespace tolvane_lib {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::GitFixture;

enum class Move { Forward, Diverged, ForcePushOverMine, StartedAgain, Unchanged, RolledBack };
enum class Tree { Clean, ChangedLikeOrigin, UntrackedInTheWay };
enum class Op { Sync, Checkout };

const char* name_of(Move m) {
  switch (m) {
    case Move::Forward: return "forward";
    case Move::Diverged: return "diverged";
    case Move::ForcePushOverMine: return "force-push over mine";
    case Move::StartedAgain: return "started again";
    case Move::Unchanged: return "unchanged";
    case Move::RolledBack: return "rolled back";
  }
  return "";
}
const char* name_of(Tree t) {
  switch (t) {
    case Tree::Clean: return "clean";
    case Tree::ChangedLikeOrigin: return "changed like origin";
    case Tree::UntrackedInTheWay: return "untracked in the way";
  }
  return "";
}

struct Row {
  Move move;
  bool expired;  ///< reflogs expired and a Refresh between origin's move and the operation
  Tree tree;
  Op op;
  std::string label() const {
    return std::string(op == Op::Sync ? "sync" : "checkout") + " / " + name_of(move) + " / " +
           (expired ? "expired reflogs + refresh" : "reflogs") + " / " + name_of(tree);
  }
};

class FaultTable {
 public:
  explicit FaultTable(const Row& row) : row_(row) {
    repo_ = git_.make_repo("app");
    origin_ = git_.root() / "app.git";
    git_.write(repo_, "shared.txt", "base\n");
    git_.write(repo_, "locales/de/common.json", "{}\n");
    git_.commit_all(repo_, "base");
    git_.git(repo_, {"push", "--quiet", "origin", "main"});
    git_.git(repo_, {"checkout", "--quiet", "-b", "tr"});
    git_.git(repo_, {"push", "--quiet", "-u", "origin", "tr"});
    other_ = git_.clone(origin_, "other");
    git_.git(other_, {"checkout", "--quiet", "tr"});
  }

  std::string commit(const fs::path& repo, const std::string& file, const std::string& text) {
    git_.write(repo, file, text);
    git_.commit_all(repo, text);
    return git_.rev(repo, "HEAD");
  }
  /// Origin's own work: it changes shared.txt and adds new.txt.
  std::string origins_work(const std::string& tag) {
    git_.write(other_, "new.txt", "origin's new " + tag + "\n");
    return commit(other_, "shared.txt", "origin " + tag + "\n");
  }
  bool has(const fs::path& repo, const std::string& ancestor, const std::string& of) {
    auto ran = git_.try_git(repo, {"merge-base", "--is-ancestor", ancestor, of});
    return ran && ran->code == 0;
  }
  std::vector<std::string> kept_refs() {
    std::vector<std::string> refs;
    std::string listed = git_.git(repo_, {"for-each-ref", "--format=%(refname)", "refs/tolvane/kept/"});
    for (size_t at = 0; at < listed.size();) {
      size_t end = listed.find('\n', at);
      refs.push_back(listed.substr(at, end - at));
      at = end == std::string::npos ? listed.size() : end + 1;
    }
    return refs;
  }
  bool kept(const std::string& sha) {
    for (const auto& ref : kept_refs()) {
      if (has(repo_, sha, ref)) return true;
    }
    return false;
  }
  /// True when the working tree holds `text` at `file`, or a kept commit does.
  bool file_kept(const std::string& file, const std::string& text) {
    if (tolvane_tests::read_text(repo_ / file) == text) return true;
    for (const auto& ref : kept_refs()) {
      auto shown = git_.try_git(repo_, {"show", ref + ":" + file});
      if (shown && shown->code == 0 && shown->stdout_text == text) return true;
    }
    return false;
  }

  void run() {
    SCOPED_TRACE(row_.label());
    // What the user has, and what origin does.
    std::vector<std::string> mine;        ///< the user's commits
    std::vector<std::string> abandoned;   ///< commits origin dropped that the user never made
    std::vector<std::string> was_pushed;  ///< the user's commits origin had, then dropped
    std::string origin_tip;
    switch (row_.move) {
      case Move::Forward:
        origin_tip = origins_work("forward");
        git_.git(other_, {"push", "--quiet", "origin", "tr"});
        break;
      case Move::Diverged:
        mine.push_back(commit(repo_, "locales/de/common.json", "{\"a\": \"mine\"}\n"));
        origin_tip = origins_work("diverged");
        git_.git(other_, {"push", "--quiet", "origin", "tr"});
        break;
      case Move::ForcePushOverMine:
        mine.push_back(commit(repo_, "locales/de/common.json", "{\"a\": \"pushed\"}\n"));
        git_.git(repo_, {"push", "--quiet", "origin", "tr"});
        was_pushed = mine;
        origin_tip = origins_work("force");
        git_.git(other_, {"push", "--quiet", "--force", "origin", "tr"});
        break;
      case Move::StartedAgain: {
        abandoned.push_back(commit(other_, "locales/de/common.json", "{\"a\": \"abandoned\"}\n"));
        git_.git(other_, {"push", "--quiet", "origin", "tr"});
        git_.git(repo_, {"pull", "--quiet", "--ff-only", "origin", "tr"});
        git_.git(other_, {"push", "--quiet", "origin", ":tr"});
        if (row_.expired) refresh();
        git_.git(other_, {"fetch", "--quiet", "origin"});
        git_.git(other_, {"checkout", "--quiet", "-B", "tr", "origin/main"});
        origin_tip = origins_work("again");
        git_.git(other_, {"push", "--quiet", "origin", "tr"});
        break;
      }
      case Move::Unchanged:
        mine.push_back(commit(repo_, "locales/de/common.json", "{\"a\": \"unpushed\"}\n"));
        origin_tip = git_.rev(origin_, "tr");
        break;
      case Move::RolledBack: {
        std::string base = git_.rev(repo_, "tr");
        mine.push_back(commit(repo_, "locales/de/common.json", "{\"a\": \"rolled\"}\n"));
        git_.git(repo_, {"push", "--quiet", "origin", "tr"});
        was_pushed = mine;
        git_.git(other_, {"fetch", "--quiet", "origin"});
        git_.git(other_, {"push", "--quiet", "--force", "origin", base + ":refs/heads/tr"});
        origin_tip = base;
        break;
      }
    }
    if (row_.expired) {
      refresh();
      git_.git(repo_, {"reflog", "expire", "--expire=now", "--all"});
    }
    // The user's uncommitted work.
    std::string changed_text = "my local change\n";
    std::string untracked_text = "my untracked notes\n";
    if (row_.tree == Tree::ChangedLikeOrigin) git_.write(repo_, "shared.txt", changed_text);
    if (row_.tree == Tree::UntrackedInTheWay) git_.write(repo_, "new.txt", untracked_text);

    if (row_.op == Op::Sync) {
      auto got = branch_sync::sync_branch_with(process::SystemProcess{}, repo_.string(), "tr", {});
      ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
      const bool origin_changes_tree = row_.move != Move::Unchanged && row_.move != Move::RolledBack;
      if (row_.tree != Tree::Clean && origin_changes_tree) {
        // Refused, files named, nothing moved; setting them aside goes on.
        ASSERT_EQ(got->state, branch_sync::SyncState::TreeInTheWay);
        EXPECT_EQ(got->files, std::vector<std::string>{row_.tree == Tree::ChangedLikeOrigin ? "shared.txt" : "new.txt"});
        branch_sync::SyncOptions aside;
        aside.set_aside = true;
        got = branch_sync::sync_branch_with(process::SystemProcess{}, repo_.string(), "tr", aside);
        ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
        EXPECT_TRUE(got->set_aside_ref.has_value());
      }
      // Only commits never on origin are carried forward; those origin dropped are named apart.
      std::vector<std::string> carried, dropped;
      for (const auto& c : got->carried) carried.push_back(c.sha);
      for (const auto& c : got->dropped) dropped.push_back(c.sha);
      if (row_.move == Move::Diverged) {
        EXPECT_EQ(got->state, branch_sync::SyncState::MovedOver);
        EXPECT_EQ(carried, mine);
      } else {
        EXPECT_TRUE(carried.empty());
      }
      std::vector<std::string> origin_dropped = was_pushed;
      origin_dropped.insert(origin_dropped.end(), abandoned.begin(), abandoned.end());
      EXPECT_EQ(dropped, origin_dropped);
      if (row_.move == Move::Unchanged) {
        EXPECT_EQ(got->state, branch_sync::SyncState::Current);
        EXPECT_EQ(git_.rev(repo_, "tr"), mine.back());
      } else {
        EXPECT_EQ(git_.rev(repo_, "tr"), origin_tip);
      }
    } else {
      auto got = checkout::checkout_branch_with(process::SystemProcess{}, repo_.string(), "tr",
                                                [](logging::Level, std::string_view, std::vector<logging::Field>) {});
      ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
      if (row_.move != Move::Unchanged) {
        EXPECT_EQ(git_.rev(repo_, "tr"), origin_tip);
      }
      const bool origin_adds = row_.move != Move::Unchanged && row_.move != Move::RolledBack;
      const bool in_the_way = row_.tree == Tree::ChangedLikeOrigin || (row_.tree == Tree::UntrackedInTheWay && origin_adds);
      EXPECT_EQ(got->set_aside.has_value(), in_the_way);
      // The tree is origin's.
      EXPECT_EQ(git_.git(repo_, {"status", "--porcelain", "--untracked-files=no"}), "");
    }
    // Nothing origin dropped stays on the branch, where the next push would send it again.
    for (const auto& sha : abandoned) {
      EXPECT_FALSE(has(repo_, sha, "tr")) << sha;
    }
    for (const auto& sha : was_pushed) {
      EXPECT_FALSE(has(repo_, sha, "tr")) << sha;
    }
    // Every commit and file of the user's is on the branch or kept.
    for (const auto& sha : mine) {
      EXPECT_TRUE(has(repo_, sha, "tr") || kept(sha)) << sha;
    }
    for (const auto& sha : abandoned) {
      EXPECT_TRUE(kept(sha) || row_.op == Op::Checkout) << sha;
    }
    if (row_.tree == Tree::ChangedLikeOrigin) {
      EXPECT_TRUE(file_kept("shared.txt", changed_text));
    }
    if (row_.tree == Tree::UntrackedInTheWay) {
      EXPECT_TRUE(file_kept("new.txt", untracked_text));
    }
  }

  void refresh() {
    auto fetched = branches::fetch_remote_refs_with(process::SystemProcess{}, repo_.string());
    ASSERT_TRUE(fetched.has_value()) << to_json(fetched.error()).dump();
  }

 private:
  Row row_;
  GitFixture git_;
  fs::path repo_, origin_, other_;
};

class SyncFaults : public ::testing::TestWithParam<Row> {};

TEST_P(SyncFaults, EveryCommitAndFileOfTheUsersStaysOnTheBranchOrKept) { FaultTable(GetParam()).run(); }

std::vector<Row> all_rows() {
  std::vector<Row> rows;
  for (Op op : {Op::Sync, Op::Checkout}) {
    for (Move move : {Move::Forward, Move::Diverged, Move::ForcePushOverMine, Move::StartedAgain, Move::Unchanged,
                      Move::RolledBack}) {
      for (bool expired : {false, true}) {
        for (Tree tree : {Tree::Clean, Tree::ChangedLikeOrigin, Tree::UntrackedInTheWay}) {
          rows.push_back({move, expired, tree, op});
        }
      }
    }
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, SyncFaults, ::testing::ValuesIn(all_rows()), [](const auto& info) {
  std::string name = info.param.label();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
});

}  // namespace
}  // namespace tolvane_lib
