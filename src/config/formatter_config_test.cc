/*
 * Checks the formatter file lookup against a map in memory and against real folders. The MapFs
 * tests need no disk and pin down the visiting order, the spellings of locales_dir and the
 * refusals. The RealConfigFs tests put links, a FIFO and a directory where files or folders are
 * expected, and the lookup has to skip them and still reach the root.
 */
#include "config/formatter_config.h"

#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tolvane_lib::formatter_config {
namespace {

/// Serves files from a map and records every path asked for.
class MapFs : public ConfigFs {
 public:
  std::map<std::string, std::string> files;
  std::vector<std::string> asked;

  // Records the path before looking it up, so misses are in asked too. The visiting order test
  // relies on this, as its map is empty.
  Expected<std::string, std::string> read_to_string(const std::filesystem::path& path) override {
    asked.push_back(path.string());
    auto it = files.find(path.string());
    if (it == files.end()) return unexpected(std::string("No such file or directory"));
    return it->second;
  }
  // Treats every folder as present, so the walk goes on to the root whatever the map holds.
  std::optional<std::filesystem::path> folder(const std::string& repo, const std::string& relative) override {
    return relative.empty() ? std::filesystem::path(repo) : std::filesystem::path(repo) / relative;
  }
};

TEST(ReadFormatterConfigs, VisitsFoldersNearestFirstAndNamesInOrder) {
  MapFs fs;
  auto result = read_formatter_configs_with(fs, "repo", "apps/web/locales");
  ASSERT_TRUE(result);
  std::vector<std::string> expected;
  // Four folders by five names make 20 reads. All of them fail here, and the walk must still try
  // each one in this order.
  for (const char* folder : {"repo/apps/web/locales/", "repo/apps/web/", "repo/apps/", "repo/"}) {
    for (const char* name : kFileNames) expected.push_back(std::string(folder) + name);
  }
  EXPECT_EQ(fs.asked, expected);
}

TEST(ReadFormatterConfigs, ReturnsFoundFilesWithRepoRelativePaths) {
  MapFs fs;
  fs.files["repo/locales/package.json"] = "{\"prettier\":{\"printWidth\":100}}";
  fs.files["repo/biome.json"] = "{}";
  auto result = read_formatter_configs_with(fs, "repo", "locales");
  ASSERT_TRUE(result);
  // Both files come back: a match in locales does not end the walk. The root file's path has no
  // folder prefix.
  EXPECT_EQ(*result, (std::vector<FormatterConfigFile>{
                         {"locales/package.json", "{\"prettier\":{\"printWidth\":100}}"},
                         {"biome.json", "{}"}}));
}

TEST(ReadFormatterConfigs, LocalesDirForms) {
  struct Case {
    const char* locales_dir;
    std::vector<std::string> folders;  // folders visited, relative, nearest first
  };
  // Empty and "." parts drop out and a backslash separates like a slash, so "a//b/./c" has the
  // parts a, b and c and visits four folders, counting the root. An empty locales_dir visits the
  // root alone.
  const Case cases[] = {
      {"./locales/", {"locales", ""}},
      {"locales\\", {"locales", ""}},
      {"", {""}},
      {"a//b/./c", {"a/b/c", "a/b", "a", ""}},
  };
  for (const Case& c : cases) {
    MapFs fs;
    // One file in each expected folder makes the returned paths show that each was visited, and in
    // which order.
    for (const std::string& folder : c.folders) {
      fs.files["repo/" + (folder.empty() ? "" : folder + "/") + ".prettierrc"] = "x";
    }
    auto result = read_formatter_configs_with(fs, "repo", c.locales_dir);
    ASSERT_TRUE(result) << c.locales_dir;
    std::vector<std::string> paths;
    for (const auto& f : *result) paths.push_back(f.path);
    std::vector<std::string> expected;
    for (const std::string& folder : c.folders) {
      expected.push_back(folder.empty() ? ".prettierrc" : folder + "/.prettierrc");
    }
    EXPECT_EQ(paths, expected) << c.locales_dir;
  }
}

TEST(ReadFormatterConfigs, RefusesFoldersOutsideTheRepository) {
  struct Case {
    const char* locales_dir;
    const char* message;
  };
  // "a/../b" would end up inside the repository, yet it is refused: a ".." part fails wherever the
  // path leads.
  const Case cases[] = {
      {"/etc", "locales_dir must be a relative path inside the repo"},
      {"../x", "locales_dir must not escape the repo root"},
      {"a/../b", "locales_dir must not escape the repo root"},
      {"a\\..\\b", "locales_dir must not escape the repo root"},
  };
  for (const Case& c : cases) {
    MapFs fs;
    auto result = read_formatter_configs_with(fs, "repo", c.locales_dir);
    ASSERT_FALSE(result) << c.locales_dir;
    EXPECT_EQ(result.error(), AppError::io(c.locales_dir, c.message));
    EXPECT_TRUE(fs.asked.empty()) << c.locales_dir;
  }
}

TEST(ReadFormatterConfigs, RealFsSkipsLinksFifosAndFolders) {
  tolvane_tests::TempDir repo, outside;
  tolvane_tests::write_text(outside.path() / "secret.json", "{\"printWidth\":1}");
  std::filesystem::create_directories(repo.path() / "locales");
  // The link's target exists and is readable, so following it would add a .prettierrc entry to the
  // result.
  std::filesystem::create_symlink(outside.path() / "secret.json", repo.path() / "locales" / ".prettierrc");
  // Opening a FIFO that has no writer normally blocks, so a reader that did so would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo((repo.path() / "locales" / "biome.json").c_str(), 0600), 0);
  std::filesystem::create_directory(repo.path() / "locales" / "package.json");
  tolvane_tests::write_text(repo.path() / "biome.jsonc", "{}");
  RealConfigFs fs;
  auto result = read_formatter_configs_with(fs, repo.path().string(), "locales");
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (std::vector<FormatterConfigFile>{{"biome.jsonc", "{}"}}));
}

TEST(ReadFormatterConfigs, RealFsPassesOverFoldersThatLinksLeadOutOfTheRepository) {
  tolvane_tests::TempDir root;
  const auto repo = root.path() / "site";
  const auto other = root.path() / "other";
  tolvane_tests::write_text(other / "package.json", "{\"prettier\":{\"printWidth\":1}}");
  tolvane_tests::write_text(other / "locales" / "biome.json", "{\"formatter\":{\"lineWidth\":2}}");
  tolvane_tests::write_text(repo / "real" / ".prettierrc", "{\"printWidth\":3}");
  tolvane_tests::write_text(repo / "biome.jsonc", "{}");
  // A relative link target is resolved from the folder that holds the link, so this leads to
  // other/locales beside the repository.
  std::filesystem::create_symlink("../other/locales", repo / "locales");  // the last part
  // With "apps/locales", both that folder and apps itself lie in other, so neither its biome.json
  // nor its package.json may appear.
  std::filesystem::create_symlink(other, repo / "apps");                  // a part further up
  std::filesystem::create_symlink("real", repo / "inside");               // stays inside
  RealConfigFs fs;
  struct Case {
    const char* locales_dir;
    std::vector<FormatterConfigFile> found;
  };
  // The "inside" row keeps the link's name in the path, not the name of the folder it leads to.
  const Case cases[] = {
      {"locales", {{"biome.jsonc", "{}"}}},
      {"apps/locales", {{"biome.jsonc", "{}"}}},
      {"inside", {{"inside/.prettierrc", "{\"printWidth\":3}"}, {"biome.jsonc", "{}"}}},
  };
  for (const auto& c : cases) {
    auto result = read_formatter_configs_with(fs, repo.string(), c.locales_dir);
    ASSERT_TRUE(result) << c.locales_dir;
    EXPECT_EQ(*result, c.found) << c.locales_dir;
  }
}

TEST(ReadFormatterConfigs, EncodesFieldsInDeclaredOrder) {
  // Comparing the dumped text catches a change of order: sorted keys would put contents before
  // path.
  nlohmann::ordered_json j = FormatterConfigFile{"a/b.json", "{}"};
  EXPECT_EQ(j.dump(), R"({"path":"a/b.json","contents":"{}"})");
}

}  // namespace
}  // namespace tolvane_lib::formatter_config
