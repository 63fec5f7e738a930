#include "git/save_record.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "git/commit_push.h"
#include "support/git_fixture.h"

namespace tolvane_lib::save_record {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::GitFixture;

class SaveRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = git_.make_repo("app");
    git_.write(repo_, "loc/en/a.json", "{\"a\": \"A\"}\n");
    git_.write(repo_, "loc/de/a.json", "{\"a\": \"\"}\n");
    git_.commit_all(repo_, "locales");
  }
  std::string path() const { return repo_.string(); }
  std::string read(const std::string& relative) { return tolvane_tests::read_text(repo_ / relative); }
  Result<UndoReport> undo() {
    save::RealSaveFs fs;
    return undo_save_writes_with(path(), real_, fs);
  }
  std::string status() { return git_.git(repo_, {"status", "--porcelain", "--untracked-files=all"}); }

  GitFixture git_;
  fs::path repo_;
  process::SystemProcess real_{std::nullopt};
};

TEST_F(SaveRecordTest, TheRecordRoundTripsAnyBytes) {
  SaveRecord record{{{"loc/de/a.json", std::string("\xff\x00x", 3), "{}"}, {"loc/fr/a.json", std::nullopt, "{}\n"}}};
  EXPECT_EQ(decode(encode(record)), record);
  EXPECT_EQ(decode("not a record"), std::nullopt);
}

TEST_F(SaveRecordTest, WritingRecordsWhatItChangesAndTheCommitForgetsIt) {
  ASSERT_TRUE(write_locale_files(path(), {{"./loc/de/a.json", "{\"a\": \"B\"}\n", std::nullopt},
                                          {"loc/fr/a.json", "{}\n", std::nullopt}}));
  auto record = read_record(path());
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->files, (std::vector<save::WrittenFile>{
                                  {"loc/de/a.json", "{\"a\": \"\"}\n", "{\"a\": \"B\"}\n"},
                                  {"loc/fr/a.json", std::nullopt, "{}\n"}}));
  EXPECT_TRUE(fs::exists(repo_ / ".git/tolvane-save"));

  // A second run before the first is settled keeps what the files held before the first.
  ASSERT_TRUE(write_locale_files(path(), {{"loc/de/a.json", "{\"a\": \"C\"}\n", std::nullopt}}));
  record = read_record(path());
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->files.front(), (save::WrittenFile{"loc/de/a.json", "{\"a\": \"\"}\n", "{\"a\": \"C\"}\n"}));

  auto committed = commit_push::git_commit(path(), {"loc/de/a.json", "loc/fr/a.json"}, "m");
  ASSERT_TRUE(committed) << to_json(committed.error()).dump();
  EXPECT_FALSE(fs::exists(repo_ / ".git/tolvane-save"));
  auto report = undo();
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, UndoReport{});
}

TEST_F(SaveRecordTest, AFolderThatIsNoRepositoryHasNoRecord) {
  tolvane_tests::TempDir plain("tolvane-plain");
  auto written = write_locale_files(plain.path().string(), {{"loc/de/a.json", "{}", std::nullopt}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), AppError::not_a_git_repo(plain.path().string()));
  EXPECT_FALSE(fs::exists(plain.path() / "loc"));
}

TEST_F(SaveRecordTest, UndoPutsBackOnlyWhatStillHoldsTheWrittenTextAndNoCommitHolds) {
  git_.write(repo_, "loc/it/a.json", "{\"a\": \"I\"}\n");
  git_.commit_all(repo_, "it");
  git_.write(repo_, "loc/_shared/glossary.json", "{\"hand\": 1}\n");  // made by hand: not recorded
  git_.write(repo_, "loc/en/a.json", "{\"a\": \"by hand\"}\n");       // edited by hand: not recorded
  ASSERT_TRUE(write_locale_files(path(), {{"loc/de/a.json", "{\"a\": \"B\"}\n", std::nullopt},
                                          {"loc/fr/a.json", "{\"a\": \"F\"}\n", std::nullopt},
                                          {"loc/es/a.json", "{\"a\": \"E\"}\n", std::nullopt},
                                          {"loc/it/a.json", "{\"a\": \"J\"}\n", std::nullopt},
                                          {"loc/pt/a.json", "{\"a\": \"P\"}\n", std::nullopt}}));
  // A commit that failed after its add: de and fr are staged with the written text.
  git_.git(repo_, {"add", "loc/de/a.json", "loc/fr/a.json"});
  // A hook rewrote es; it is left as it is, and so is it, which a commit holds.
  git_.write(repo_, "loc/es/a.json", "{\"a\": \"E (hook)\"}\n");
  git_.git(repo_, {"commit", "--quiet", "-m", "it", "--", "loc/it/a.json"});
  // pt was put back already (an earlier undo that then failed).
  fs::remove(repo_ / "loc/pt/a.json");

  auto report = undo();
  ASSERT_TRUE(report) << to_json(report.error()).dump();
  EXPECT_EQ(report->restored, (std::vector<std::string>{"loc/de/a.json", "loc/fr/a.json"}));
  EXPECT_EQ(report->left, (std::vector<std::string>{"loc/es/a.json"}));
  EXPECT_EQ(read("loc/de/a.json"), "{\"a\": \"\"}\n");
  EXPECT_FALSE(fs::exists(repo_ / "loc/fr/a.json"));
  EXPECT_EQ(read("loc/es/a.json"), "{\"a\": \"E (hook)\"}\n");
  EXPECT_EQ(read("loc/it/a.json"), "{\"a\": \"J\"}\n");
  EXPECT_EQ(read("loc/en/a.json"), "{\"a\": \"by hand\"}\n");
  EXPECT_EQ(read("loc/_shared/glossary.json"), "{\"hand\": 1}\n");
  // Nothing of the run is left staged; the hand-made changes are as they were.
  EXPECT_EQ(status(), " M loc/en/a.json\n?? loc/_shared/glossary.json\n?? loc/es/a.json\n");
  EXPECT_FALSE(fs::exists(repo_ / ".git/tolvane-save"));

  // Nothing more to undo.
  auto again = undo();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, UndoReport{});
}

TEST_F(SaveRecordTest, AHandStagedChangeOfAnotherFileStaysStaged) {
  git_.write(repo_, "loc/en/a.json", "{\"a\": \"staged by hand\"}\n");
  git_.git(repo_, {"add", "loc/en/a.json"});
  ASSERT_TRUE(write_locale_files(path(), {{"loc/de/a.json", "{\"a\": \"B\"}\n", std::nullopt}}));
  git_.git(repo_, {"add", "loc/de/a.json"});
  auto report = undo();
  ASSERT_TRUE(report);
  EXPECT_EQ(status(), "M  loc/en/a.json\n");
}

}  // namespace
}  // namespace tolvane_lib::save_record
