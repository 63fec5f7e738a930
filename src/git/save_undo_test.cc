#include "git/save_undo.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "git/commit_push.h"
#include "git/save_record.h"
#include "support/save_repo_fixture.h"

namespace tolvane_lib::save_undo {
namespace {

namespace fs = std::filesystem;
using save_record::read_record;
using save_record::write_locale_files;

/// The real file system, except that putting a file in place or removing one fails with
/// ENOSPC while `full` is set, as on a full disk.
class FullDiskFs : public save::RealSaveFs {
 public:
  bool full = false;
  Expected<Handle, int> create_new(Handle dir, const std::string& name, std::optional<mode_t> mode) override {
    if (full) return unexpected(ENOSPC);
    return RealSaveFs::create_new(dir, name, mode);
  }
  int remove(Handle dir, const std::string& name) override {
    return full ? ENOSPC : RealSaveFs::remove(dir, name);
  }
};

class SaveUndoTest : public tolvane_tests::SaveRepoTest {};

TEST_F(SaveUndoTest, UndoPutsBackOnlyWhatStillHoldsTheWrittenTextAndNoCommitHolds) {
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

TEST_F(SaveUndoTest, AHandStagedChangeOfAnotherFileStaysStaged) {
  git_.write(repo_, "loc/en/a.json", "{\"a\": \"staged by hand\"}\n");
  git_.git(repo_, {"add", "loc/en/a.json"});
  ASSERT_TRUE(write_locale_files(path(), {{"loc/de/a.json", "{\"a\": \"B\"}\n", std::nullopt}}));
  git_.git(repo_, {"add", "loc/de/a.json"});
  auto report = undo();
  ASSERT_TRUE(report);
  EXPECT_EQ(status(), "M  loc/en/a.json\n");
}

TEST_F(SaveUndoTest, AFileNamedLikeAPatternIsUndoneAlone) {
  // Hand-staged files that the written names would match as patterns stay staged.
  git_.write(repo_, "loc/en/a.json", "{\"a\": \"staged by hand\"}\n");
  git_.git(repo_, {"add", "loc/en/a.json"});
  ASSERT_TRUE(write_locale_files(path(), {{"loc/*/a.json", "{\"a\": \"B\"}\n", std::nullopt},
                                          {"loc/[d]e/a.json", "{\"a\": \"C\"}\n", std::nullopt}}));
  git_.git(repo_, {"add", "--", ":(literal)loc/*/a.json", ":(literal)loc/[d]e/a.json"});
  git_.write(repo_, "loc/de/a.json", "{\"a\": \"staged by hand\"}\n");
  git_.git(repo_, {"add", "loc/de/a.json"});
  auto report = undo();
  ASSERT_TRUE(report) << to_json(report.error()).dump();
  EXPECT_EQ(report->restored, (std::vector<std::string>{"loc/*/a.json", "loc/[d]e/a.json"}));
  EXPECT_EQ(git_.git(repo_, {"-c", "core.quotePath=false", "status", "--porcelain", "--untracked-files=all"}),
            "M  loc/de/a.json\nM  loc/en/a.json\n");
}

TEST_F(SaveUndoTest, AnUndoThatCannotFinishSaysSoKeepsTheRecordAndFinishesOnRetry) {
  struct Case {
    const char* label;
    bool disk_full;   // putting the file back fails
    bool index_lock;  // resetting the index fails
  } cases[] = {
      {"the file cannot be put back", true, false},
      {"the index is locked after the file is back", false, true},
      {"both", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(write_locale_files(path(), {{"loc/de/a.json", "{\"a\": \"B\"}\n", std::nullopt},
                                            {"loc/it/a.json", "{\"a\": \"I\"}\n", std::nullopt}}));
    git_.git(repo_, {"add", "loc/de/a.json", "loc/it/a.json"});  // a commit refused after its add
    FullDiskFs fs;
    fs.full = c.disk_full;
    if (c.index_lock) tolvane_tests::write_text(repo_ / ".git/index.lock", "");
    auto report = undo_save_writes_with(path(), real_, fs);
    ASSERT_TRUE(report) << to_json(report.error()).dump();
    EXPECT_FALSE(report->unfinished.empty());
    EXPECT_FALSE(report->reason.empty());
    auto record = read_record(path());
    ASSERT_TRUE(record && *record);
    EXPECT_EQ((*record)->files.size(), report->unfinished.size());

    // Space freed, lock gone: the next undo finishes the job, files and index.
    fs.full = false;
    fs::remove(repo_ / ".git/index.lock");
    auto again = undo_save_writes_with(path(), real_, fs);
    ASSERT_TRUE(again) << to_json(again.error()).dump();
    EXPECT_TRUE(again->unfinished.empty());
    EXPECT_EQ(read("loc/de/a.json"), "{\"a\": \"\"}\n");
    EXPECT_FALSE(fs::exists(repo_ / "loc/it"));
    EXPECT_EQ(status(), "");
    EXPECT_FALSE(fs::exists(repo_ / ".git/tolvane-save"));
  }
}

TEST_F(SaveUndoTest, AFileAHookRewroteIntoItsLayoutIsOfferedAndCommittedAsItIs) {
  const std::string written = "{\"z\": \"Z\", \"a\": \"B\"}\n";
  const std::string sorted = "{\n  \"a\": \"B\",\n  \"z\": \"Z\"\n}\n";
  git_.write(repo_, "loc/de/a.json", "{\"z\": \"Z\", \"a\": \"\"}\n");
  git_.commit_all(repo_, "z");
  const std::string before = read("loc/de/a.json");
  ASSERT_TRUE(write_locale_files(path(), {{"loc/de/a.json", written, save::WriteLocaleFile::OnDisk{true, before}}}));
  // The formatter hook sorts the keys, stages its rewrite and refuses the commit.
  git_.write(repo_, "loc/de/a.json", sorted);
  git_.git(repo_, {"add", "loc/de/a.json"});
  auto report = undo();
  ASSERT_TRUE(report) << to_json(report.error()).dump();
  EXPECT_EQ(report->offered, std::vector<std::string>{"loc/de/a.json"});
  EXPECT_TRUE(report->left.empty());
  EXPECT_EQ(read("loc/de/a.json"), sorted);
  EXPECT_EQ(status(), " M loc/de/a.json\n");
  // Offered again at every read until a commit holds it.
  auto again = undo();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->offered, std::vector<std::string>{"loc/de/a.json"});

  // The next Save, planned from the text the editor read, keeps the file as the hook laid it out.
  ASSERT_TRUE(write_locale_files(path(), {{"loc/de/a.json", written, save::WriteLocaleFile::OnDisk{true, before}}}));
  EXPECT_EQ(read("loc/de/a.json"), sorted);
  ASSERT_TRUE(commit_push::git_commit(path(), {"loc/de/a.json"}, "de"));
  EXPECT_EQ(git_.git(repo_, {"show", "HEAD:loc/de/a.json"}), sorted);
  EXPECT_FALSE(fs::exists(repo_ / ".git/tolvane-save"));

  // A file whose value changed is still refused.
  auto refused = write_locale_files(path(), {{"loc/de/a.json", "{\"a\": \"C\"}\n", save::WriteLocaleFile::OnDisk{true, before}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::io("loc/de/a.json", std::string(save::kChangedOnDisk)));
}

TEST_F(SaveUndoTest, UndoingANewLanguageRemovesTheFoldersItMade) {
  ASSERT_TRUE(write_locale_files(path(), {{"loc/pt/sub/a.json", "{}\n", std::nullopt}}));
  ASSERT_TRUE(undo());
  EXPECT_FALSE(fs::exists(repo_ / "loc/pt"));
  EXPECT_TRUE(fs::exists(repo_ / "loc/en/a.json"));
}

}  // namespace
}  // namespace tolvane_lib::save_undo
