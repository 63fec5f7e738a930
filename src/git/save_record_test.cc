/*
 * Runs the save record through its life in a real git repository: write_locale_files stores it,
 * then a commit or an undo settles it. The cases compare the decoded record, the text in the work
 * tree and the presence of .git/tolvane-save. They rely on the fixture's starting state, where
 * loc/de/a.json holds an empty "a" and loc/fr/a.json does not exist.
 */
#include "git/save_record.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "git/commit_push.h"
#include "git/save_undo.h"
#include "support/save_repo_fixture.h"

namespace tolvane_lib::save_record {
namespace {

namespace fs = std::filesystem;
using save_undo::UndoReport;

class SaveRecordTest : public tolvane_tests::SaveRepoTest {};

TEST_F(SaveRecordTest, TheRecordRoundTripsAnyBytes) {
  // The explicit length 3 keeps the NUL and the x after it; \xff is not valid UTF-8, so a text
  // encoding could not carry it. The nullopt `before` stands for a file that did not exist, which
  // must not come back as an empty text.
  SaveRecord record{{{"loc/de/a.json", std::string("\xff\x00x", 3), "{}"}, {"loc/fr/a.json", std::nullopt, "{}\n"}}};
  EXPECT_EQ(decode(encode(record)), record);
  EXPECT_EQ(decode("not a record"), std::nullopt);
}

TEST_F(SaveRecordTest, WritingRecordsWhatItChangesAndTheCommitForgetsIt) {
  // The leading "./" is dropped in the record, so the second write and the commit, which name the
  // path without it, match the same entry.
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
  // The file still held B when C was written, so the entry keeps the `before` from ahead of B and
  // takes C as its written text.
  EXPECT_EQ((*record)->files.front(), (save::WrittenFile{"loc/de/a.json", "{\"a\": \"\"}\n", "{\"a\": \"C\"}\n"}));

  auto committed = commit_push::git_commit(path(), {"loc/de/a.json", "loc/fr/a.json"}, "m");
  ASSERT_TRUE(committed) << to_json(committed.error()).dump();
  EXPECT_FALSE(fs::exists(repo_ / ".git/tolvane-save"));
  // With the record gone, undo returns a default report and leaves the committed files alone.
  auto report = undo();
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, UndoReport{});
}

TEST_F(SaveRecordTest, AFolderThatIsNoRepositoryHasNoRecord) {
  tolvane_tests::TempDir plain("tolvane-plain");
  auto written = write_locale_files(plain.path().string(), {{"loc/de/a.json", "{}", std::nullopt}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), AppError::not_a_git_repo(plain.path().string()));
  // The record is kept before any file is written, so a failure there leaves not even the folder
  // behind.
  EXPECT_FALSE(fs::exists(plain.path() / "loc"));
}

TEST_F(SaveRecordTest, ACommitForgetsOnlyTheFilesItHolds) {
  // A first save's de could not be put back; a second save commits fr alone.
  ASSERT_TRUE(write_locale_files(path(), {{"loc/de/a.json", "{\"a\": \"B\"}\n", std::nullopt}}));
  ASSERT_TRUE(write_locale_files(path(), {{"loc/fr/a.json", "{\"a\": \"F\"}\n", std::nullopt}}));
  auto committed = commit_push::git_commit(path(), {"loc/fr/a.json"}, "fr");
  ASSERT_TRUE(committed) << to_json(committed.error()).dump();
  auto record = read_record(path());
  ASSERT_TRUE(record && *record);
  // The second write added fr to the record beside de; the commit of fr takes out that entry
  // alone.
  EXPECT_EQ((*record)->files, (std::vector<save::WrittenFile>{{"loc/de/a.json", "{\"a\": \"\"}\n", "{\"a\": \"B\"}\n"}}));
  // de is still put back by the next undo.
  auto report = undo();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->restored, std::vector<std::string>{"loc/de/a.json"});
  EXPECT_EQ(read("loc/de/a.json"), "{\"a\": \"\"}\n");
  EXPECT_FALSE(fs::exists(repo_ / ".git/tolvane-save"));
}

TEST_F(SaveRecordTest, MergingKeepsTheEarlierBeforeOnlyWhileTheFileHeldTheWrittenText) {
  ASSERT_TRUE(write_locale_files(path(), {{"loc/de/a.json", "{\"a\": \"B\"}\n", std::nullopt}}));
  // The user edits the file between two failed saves.
  git_.write(repo_, "loc/de/a.json", "{\"a\": \"mine\"}\n");
  ASSERT_TRUE(write_locale_files(path(), {{"loc/de/a.json", "{\"a\": \"C\"}\n", std::nullopt}}));
  auto report = undo();
  ASSERT_TRUE(report);
  // The second save found "mine" instead of B, so "mine" became the new `before`. Undo finds C on
  // disk and puts "mine" back; the older empty value would have lost the user's edit.
  EXPECT_EQ(read("loc/de/a.json"), "{\"a\": \"mine\"}\n");
}

TEST_F(SaveRecordTest, AnUnreadableRecordIsSetAsideNamedAndTheSaveGoesOn) {
  auto nested = [](size_t depth) {
    std::string bytes(depth, '\x81');  // CBOR: an array of one element, again and again
    return bytes + '\x00';
  };
  // Each input fails for its own reason: \xa0 is a valid but empty CBOR map, and the last two go
  // just one step past the depth and size limits.
  struct Case {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"not CBOR", "not a save record"},
      {"nested 200000 deep", nested(200000)},
      {"nested just too deep", nested(kMaxRecordDepth + 1)},
      {"no files", std::string("\xa0", 1)},
      {"larger than the limit", std::string(kMaxRecordBytes + 1, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decode(c.bytes), std::nullopt);
    tolvane_tests::write_text(repo_ / ".git/tolvane-save", c.bytes);
    auto report = undo();
    ASSERT_TRUE(report) << to_json(report.error()).dump();
    ASSERT_TRUE(report->set_aside);
    EXPECT_EQ(*report->set_aside, (repo_ / ".git/tolvane-save.unreadable").string());
    EXPECT_EQ(tolvane_tests::read_text(*report->set_aside).size(), c.bytes.size());
    EXPECT_FALSE(fs::exists(repo_ / ".git/tolvane-save"));
    // A fresh save and undo show that the bad record no longer blocks either.
    ASSERT_TRUE(write_locale_files(path(), {{"loc/de/a.json", "{\"a\": \"B\"}\n", std::nullopt}}));
    ASSERT_TRUE(undo());
    EXPECT_EQ(read("loc/de/a.json"), "{\"a\": \"\"}\n");
    // Frees the plain ".unreadable" name, which the next case expects again without a "-2" suffix.
    fs::remove(*report->set_aside);
  }
  // A record as deep as a record is, is read.
  SaveRecord record{{{"loc/de/a.json", std::nullopt, "{}"}}};
  EXPECT_EQ(decode(encode(record)), record);
}

}  // namespace
}  // namespace tolvane_lib::save_record
