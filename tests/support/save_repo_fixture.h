/*
 * Gives each test a fresh repository with committed locale files and runs the real undo on it.
 * SetUp commits everything, so status() starts out empty and later shows exactly what a save or
 * its undo left changed.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/process.h"
#include "git/save_fs.h"
#include "git/save_undo.h"
#include "support/git_fixture.h"

namespace tolvane_tests {

/// A repository whose en and de files are committed, for the tests of a save's record and its undo.
class SaveRepoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = git_.make_repo("app");
    git_.write(repo_, "loc/en/a.json", "{\"a\": \"A\"}\n");
    // The German text starts empty, with the same key as the English one.
    git_.write(repo_, "loc/de/a.json", "{\"a\": \"\"}\n");
    git_.commit_all(repo_, "locales");
  }
  std::string path() const { return repo_.string(); }
  std::string read(const std::string& relative) { return read_text(repo_ / relative); }
  tolvane_lib::Result<tolvane_lib::save_undo::UndoReport> undo() {
    tolvane_lib::save::RealSaveFs fs;
    return tolvane_lib::save_undo::undo_save_writes_with(path(), real_, fs);
  }
  // Lists every untracked file by its path; by default git would name just a new folder.
  std::string status() { return git_.git(repo_, {"status", "--porcelain", "--untracked-files=all"}); }

  GitFixture git_;
  std::filesystem::path repo_;
  tolvane_lib::process::SystemProcess real_{std::nullopt};
};

}  // namespace tolvane_tests
