/*
 * Checks the name rules on text alone, then the folder listing on real temporary folders. The name
 * tests run tables of inputs, one of them read from a JSON fixture. The listing tests build files,
 * folders and links in a fresh temporary tree, then compare the whole returned list, so both a
 * wrong entry and a wrong order fail. Failures are checked through the command form, whose error
 * carries the path.
 */
#include "config/languages.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <string>

namespace tolvane_lib::languages {
namespace {

struct Case {
  std::string name;
  bool expected;
};

TEST(IsLanguageCode, FollowsTheSharedTagTable) {
  // The interface's layout discovery reads the same table.
  const nlohmann::json table = nlohmann::json::parse(
      tolvane_tests::read_text(std::filesystem::path(TOLVANE_SOURCE_DIR) / "tests/fixtures/language-tags.json"));
  // Without this, an empty table would let the loop below pass having tested nothing.
  ASSERT_FALSE(table["cases"].empty());
  for (const nlohmann::json& c : table["cases"]) {
    const std::string name = c["name"];
    EXPECT_EQ(is_language_code(name), c["languageCode"].get<bool>()) << "name: \"" << name << "\" (" << c["why"] << ")";
  }
}

TEST(IsLocaleFilePath, Table) {
  // No names are configured here, so the shape alone decides. "base" fails because a language has
  // 2 or 3 letters, "/common.json" has an empty folder name, and "en/" an empty file name.
  const Case cases[] = {
      {"en/common.json", true},
      {"pt_BR/common.json", true},
      {"zh-Hant-TW/a.b.json", true},
      {"en/x.json", true},
      {"en/.hidden.json", false},
      {"en/.json", false},
      {"en/common.JSON", false},
      {"en/nested/common.json", false},
      {"base/common.json", false},
      {".cache/a.json", false},
      {"/common.json", false},
      {"readme.json", false},
      {"en/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_locale_file_path(c.name), c.expected) << c.name;
  }
}

TEST(IsLocaleFilePath, FoldersTheConfigurationNamesWhateverTheirName) {
  // ".git" and the empty name are configured on purpose: both must stay refused. The match is
  // exact, so "Base" and "basement" gain nothing from "base".
  const std::vector<std::string> configured{"base", "english", "_common", ".git", ""};
  const Case cases[] = {
      {"base/code.json", true},
      {"english/a.json", true},
      {"_common/a.json", true},
      {"en/common.json", true},
      {"Base/code.json", false},
      {"basement/code.json", false},
      {".git/a.json", false},
      {"base/sub/a.json", false},
      {"/a.json", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_locale_file_path(c.name, configured), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tolvane_lib::languages

namespace tolvane_lib::languages {
namespace {

TEST(ListProjectLanguages, TakesRealLanguageFoldersInByteOrder) {
  tolvane_tests::TempDir repo;
  auto locales = repo.path() / "locales";
  // "_shared" starts with an empty part, and "abcdefghi" and "base" are too long for a language,
  // so these three must be dropped.
  for (const char* name : {"de", "en", "en-GB", "_shared", "Zh", "EN", "abcdefghi", "en_US", "base"}) {
    std::filesystem::create_directories(locales / name);
  }
  tolvane_tests::write_text(locales / "README.md", "x");
  // "it" and the link "fr" have valid language names, so only their entry type can keep them out.
  tolvane_tests::write_text(locales / "it", "a file named like a language");
  std::filesystem::create_symlink(locales / "de", locales / "fr");
  auto names = language_folders(repo.path().string(), "locales");
  ASSERT_TRUE(names) << names.error();
  // "en" precedes its longer forms, and "-" sorts before "_", which puts "en-GB" ahead of "en_US".
  EXPECT_EQ(*names, (std::vector<std::string>{"EN", "Zh", "de", "en", "en-GB", "en_US"}));
}

TEST(ListProjectLanguages, ConfiguredNamesAreLanguagesToo) {
  tolvane_tests::TempDir repo;
  auto locales = repo.path() / "locales";
  for (const char* name : {"de", "base", "_shared", ".hidden", "other"}) {
    std::filesystem::create_directories(locales / name);
  }
  tolvane_tests::write_text(locales / "notes", "a file named as configured");
  // "notes" is configured but is a file, and "../x" matches no entry, since configured names are
  // compared with what the listing finds and are not opened as paths.
  auto names = list_project_languages(repo.path().string(), "locales",
                                      std::vector<std::string>{"base", "_shared", ".hidden", "notes", "../x"});
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"_shared", "base", "de"}));
  // The same tree without configured names keeps "de" alone, which shows that the other two came
  // from the configuration.
  auto plain = list_project_languages(repo.path().string(), "locales");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (std::vector<std::string>{"de"}));
}

TEST(ListProjectLanguages, MissingFolderIsEmptyAndAFileIsAnError) {
  tolvane_tests::TempDir repo;
  auto missing = language_folders(repo.path().string(), "locales");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());

  // A file in the folder's place fails with a system error other than a missing entry, so it must
  // not turn into an empty list.
  tolvane_tests::write_text(repo.path() / "locales", "not a folder");
  auto command = list_project_languages(repo.path().string(), "locales");
  ASSERT_FALSE(command);
  const auto* io = command.error().as<AppError::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, repo.path().string() + "/locales");
  EXPECT_NE(io->message.find("Not a directory"), std::string::npos) << io->message;
}

TEST(ListProjectLanguages, RefusesAFolderThatLinksLeadOutOfTheRepository) {
  tolvane_tests::TempDir root;
  // The repository sits one level down, so that "../home" and "../other" leave it yet stay inside
  // the temporary tree.
  const auto repo = root.path() / "site";
  std::filesystem::create_directories(repo / "real" / "locales" / "de");
  std::filesystem::create_directories(root.path() / "home" / "Desktop");
  std::filesystem::create_directories(root.path() / "other" / "locales" / "fr");
  struct Case {
    std::string locales_dir;
    std::string link;  // below the repository
    std::string target;
  };
  // The last two targets lead to a real "locales" folder holding "fr", so a followed link would
  // give a list instead of an error. In the third row the link is a parent folder, not the last
  // part of the path.
  const Case refused[] = {
      {"locales", "locales", "../home"},
      {"locales", "locales", "../other/locales"},
      {"src/locales", "src", "../other"},
  };
  for (const auto& c : refused) {
    std::filesystem::create_symlink(c.target, repo / c.link);
    auto command = list_project_languages(repo.string(), c.locales_dir);
    ASSERT_FALSE(command) << c.target;
    const auto* io = command.error().as<AppError::Io>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path, repo.string() + "/" + c.locales_dir);
    EXPECT_EQ(io->message, "symbolic link points outside the repository");
    // Removes the link and not its target; the next row may need the same name.
    std::filesystem::remove(repo / c.link);
  }
  // A link that stays inside the repository is followed.
  std::filesystem::create_symlink("real/locales", repo / "locales");
  auto inside = list_project_languages(repo.string(), "locales");
  ASSERT_TRUE(inside);
  EXPECT_EQ(*inside, (std::vector<std::string>{"de"}));
}

// The wizard lists the languages of a data folder under a shared /home (0711) as `ls` would.
TEST(ListProjectLanguages, NeedsOnlySearchPermissionAboveTheRepository) {
  tolvane_tests::EnterOnlyTree tree;
  // The callback gives 0 for the expected list and 1 otherwise; a failed listing stops at `names
  // &&` before its value is read.
  const int result = tolvane_tests::run_unprivileged([&] {
    auto names = language_folders(tree.repo().string(), "locales");
    return names && *names == std::vector<std::string>{"de", "en"} ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace tolvane_lib::languages
