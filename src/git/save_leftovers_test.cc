/*
 * Checks the reading of git status and the removal of new locale files, for the most part against
 * real git. The fixture builds a repository with three committed and pushed locale files, so its
 * tests start from no changes and no unpushed commits and add their own differences. The last test
 * needs no repository: it feeds parse_status hand-written records.
 */
#include "git/save_leftovers.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/process.h"
#include "support/git_fixture.h"

namespace tolvane_lib::save_leftovers {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::GitFixture;

process::SystemProcess real;

class Leftovers : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = git_.make_repo("app");
    git_.write(repo_, "loc/en/a.json", "{}\n");
    git_.write(repo_, "loc/de/a.json", "{}\n");
    git_.write(repo_, "loc/de/b.json", "{}\n");
    git_.commit_all(repo_, "locales");
    // -u makes origin/main the upstream, so on main the count comes from git status; a branch
    // created later without an upstream takes the rev-list path.
    git_.git(repo_, {"push", "--quiet", "-u", "origin", "main"});
  }
  LocaleChanges changes(const std::string& dir = "loc") {
    auto result = locale_changes_with(real, repo_.string(), dir);
    // A failure is recorded but does not end the test; the caller then compares against an empty
    // value.
    EXPECT_TRUE(result) << (result ? "" : to_json(result.error()).dump());
    return result ? *result : LocaleChanges{};
  }

  GitFixture git_;
  fs::path repo_;
};

TEST_F(Leftovers, ACleanPushedTreeLeavesNothing) { EXPECT_EQ(changes(), LocaleChanges{}); }

TEST_F(Leftovers, EveryChangedLocaleFileOfTheProjectWithWhetherHeadHasIt) {
  git_.write(repo_, "loc/de/a.json", "{\"x\": 1}\n");     // modified
  git_.write(repo_, "loc/fr/a.json", "{}\n");             // untracked
  git_.write(repo_, "loc/it/a.json", "{}\n");             // staged, new
  git_.git(repo_, {"add", "loc/it/a.json"});
  fs::remove(repo_ / "loc/de/b.json");                    // deleted
  git_.write(repo_, "loc/en/notes.txt", "x");             // not a locale file
  git_.write(repo_, "loc/en/deep/a.json", "{}\n");        // too deep
  git_.write(repo_, "loc/top.json", "{}\n");              // too shallow
  git_.write(repo_, "other/en/a.json", "{}\n");           // another folder
  git_.write(repo_, "loc/base/a.json", "{}\n");           // no language folder
  git_.write(repo_, "loc/en/.a.json", "{}\n");            // hidden
  std::vector<ChangedLocaleFile> expected = {
      {"loc/de/a.json", true}, {"loc/de/b.json", true}, {"loc/it/a.json", false}, {"loc/fr/a.json", false}};
  // The folder as a configuration may write it.
  for (std::string dir : {"loc", "./loc/", "x/../loc"}) {
    // "x" does not exist in the repository: "x/../loc" works because the parts are worked out from
    // the text alone.
    auto files = changes(dir).files;
    // Git lists tracked changes before untracked files, so both sides are sorted by path to
    // compare content, not order.
    std::sort(files.begin(), files.end(), [](auto& l, auto& r) { return l.path < r.path; });
    std::sort(expected.begin(), expected.end(), [](auto& l, auto& r) { return l.path < r.path; });
    EXPECT_EQ(files, expected) << dir;
  }
}

TEST_F(Leftovers, CommitsOriginLacksCountAsUnpushed) {
  struct Case {
    std::string name;
    std::vector<std::vector<std::string>> steps;
    uint32_t unpushed;
  };
  // The cases cover both sources of the count: the first reads the upstream's ahead number, the
  // two new branches go through rev-list, and the detached HEAD yields 0 although its commit "z"
  // is not on origin.
  const Case cases[] = {
      {"a commit on a branch with an upstream", {{"commit", "--quiet", "--allow-empty", "-m", "x"}}, 1},
      {"a new branch with two commits and no upstream",
       {{"checkout", "--quiet", "-b", "t"},
        {"commit", "--quiet", "--allow-empty", "-m", "x"},
        {"commit", "--quiet", "--allow-empty", "-m", "y"}},
       2},
      {"a new branch without commits of its own", {{"checkout", "--quiet", "-b", "u"}}, 0},
      {"a detached HEAD", {{"commit", "--quiet", "--allow-empty", "-m", "z"}, {"checkout", "--quiet", "--detach"}}, 0},
  };
  for (const Case& c : cases) {
    for (const auto& step : c.steps) git_.git(repo_, step);
    EXPECT_EQ(changes().unpushed_count, c.unpushed) << c.name;
    git_.git(repo_, {"checkout", "--quiet", "main"});
    // Commits made on main have to go before the next case; otherwise branch "t", which starts at
    // main, would count three instead of two.
    git_.git(repo_, {"reset", "--quiet", "--hard", "origin/main"});
  }
}

TEST_F(Leftovers, OnlyNewLocaleFilesAreRemoved) {
  git_.write(repo_, "loc/fr/a.json", "{}\n");
  git_.write(repo_, "loc/it/a.json", "{}\n");
  git_.git(repo_, {"add", "loc/it/a.json"});
  git_.write(repo_, "loc/de/a.json", "{\"kept\": 1}\n");
  git_.write(repo_, "notes.json", "{}\n");
  auto removed = remove_new_locale_files_with(
      real, repo_.string(), "loc", {"loc/fr/a.json", "loc/it/a.json", "loc/de/a.json", "notes.json", "loc/en/a.json"});
  ASSERT_TRUE(removed) << to_json(removed.error()).dump();
  EXPECT_FALSE(fs::exists(repo_ / "loc/fr/a.json"));
  EXPECT_FALSE(fs::exists(repo_ / "loc/it/a.json"));
  EXPECT_TRUE(fs::exists(repo_ / "loc/en/a.json"));
  EXPECT_TRUE(fs::exists(repo_ / "notes.json"));
  EXPECT_EQ(changes().files, (std::vector<ChangedLocaleFile>{{"loc/de/a.json", true}}));
  // Shows that the staged loc/it/a.json has left the index too, not just the disk.
  EXPECT_EQ(git_.git(repo_, {"diff", "--cached", "--name-only"}), "");
}

TEST(LeftoversParse, RecordsOfEveryKind) {
  std::string text;
  // "l/de/o.json" is the original path of the rename before it, the SC.. entry is a submodule, and
  // "! " marks an ignored file; none of the three may show up in the result.
  for (std::string record : {"# branch.oid abc", "# branch.head main", "# branch.upstream origin/main",
                             "# branch.ab +3 -1", "1 .M N... 100644 100644 100644 aa bb l/de/a b.json",
                             "2 R. N... 100644 100644 100644 aa bb R100 l/de/n.json", "l/de/o.json",
                             "u UU N... 100644 100644 100644 100644 aa bb cc l/fr/c.json",
                             "1 A. N... 000000 100644 100644 00 bb l/it/a.json",
                             "1 .M SC.. 160000 160000 160000 aa bb l/sub/x.json", "? l/es/a.json",
                             "! l/es/b.json"}) {
    text += record;
    text += '\0';
  }
  ParsedStatus parsed = parse_status(text, "l");
  EXPECT_TRUE(parsed.has_ahead);
  EXPECT_FALSE(parsed.detached_or_unborn);
  // From "+3 -1" the ahead number is taken and the behind number ignored.
  EXPECT_EQ(parsed.changes.unpushed_count, 3u);
  EXPECT_EQ(parsed.changes.files, (std::vector<ChangedLocaleFile>{{"l/de/a b.json", true},
                                                                  {"l/de/n.json", true},
                                                                  {"l/fr/c.json", true},
                                                                  {"l/it/a.json", false},
                                                                  {"l/es/a.json", false}}));
}

}  // namespace
}  // namespace tolvane_lib::save_leftovers
