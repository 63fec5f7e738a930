/*
 * Checks how the translations configuration is read from and written to a repository folder. One
 * test passes lambdas for the file functions, to produce a failed existence check; the others use
 * the real functions on temporary folders, so links, modes and FIFOs behave as the system makes
 * them. Failures are matched by kind and, where it matters, by path and text.
 */
#include "config/translations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tolvane_lib::translations {
namespace {

using tolvane_tests::read_text;
using tolvane_tests::TempDir;
using tolvane_tests::write_text;

Result<std::string> write_real(const std::string& repo, const std::string& contents, bool overwrite) {
  return write_translations_config_with(repo, contents, overwrite, path_exists, write_config_file);
}

TEST(TranslationsConfigFile, WritesExactBytesAndReadsThemBack) {
  TempDir repo;
  auto written = write_real(repo.path().string(), "{\"projects\":[]}", false);
  ASSERT_TRUE(written) << to_json(written.error());
  EXPECT_EQ(*written, (repo.path() / ".translations.json").string());
  auto read = read_translations_config_with(repo.path().string(), read_config_file);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "{\"projects\":[]}");
}

TEST(TranslationsConfigFile, WithoutOverwriteKeepsAnExistingFile) {
  TempDir repo;
  write_text(repo.path() / ".translations.json", "old");
  auto written = write_real(repo.path().string(), "new", false);
  ASSERT_FALSE(written);
  ASSERT_NE(written.error().as<AppError::ConfigAlreadyExists>(), nullptr);
  EXPECT_EQ(written.error().as<AppError::ConfigAlreadyExists>()->path,
            (repo.path() / ".translations.json").string());
  // A refusal must also leave the old bytes in place; the error alone does not show that.
  EXPECT_EQ(read_text(repo.path() / ".translations.json"), "old");

  auto replaced = write_real(repo.path().string(), "new", true);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(read_text(repo.path() / ".translations.json"), "new");
}

TEST(TranslationsConfigFile, OverwriteKeepsTheFileMode) {
  TempDir repo;
  auto file = repo.path() / ".translations.json";
  write_text(file, "old");
  // Set explicitly, since the mode of a newly created file depends on the umask while chmod
  // ignores it.
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  ASSERT_TRUE(write_real(repo.path().string(), "new", true));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits: a regular file with mode 0600 has st_mode 0100600, and
  // 0100600 & 0777 is 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TranslationsConfigFile, NeverWritesThroughASymbolicLink) {
  TempDir repo, outside;
  auto target = outside.path() / "victim.json";
  auto link = repo.path() / ".translations.json";

  // A dangling link: creating must not create its target.
  std::filesystem::create_symlink(target, link);
  auto dangling = write_real(repo.path().string(), "x", false);
  ASSERT_FALSE(dangling);
  EXPECT_NE(dangling.error().as<AppError::ConfigAlreadyExists>(), nullptr);
  // exists follows links, so this stays false as long as nothing was created at the far end.
  EXPECT_FALSE(std::filesystem::exists(target));

  // A link to an existing file outside the repository: overwrite refuses and leaves it.
  write_text(target, "precious");
  auto replaced = write_real(repo.path().string(), "x", true);
  ASSERT_FALSE(replaced);
  ASSERT_NE(replaced.error().as<AppError::Io>(), nullptr);
  EXPECT_EQ(read_text(target), "precious");
  // is_symlink looks at the link itself. Replacing the link with a new file would pass the check
  // above and fail here.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST(TranslationsConfigFile, AnExistenceThatCannotBeEstablishedIsAnError) {
  auto written = write_translations_config_with(
      "/repo", "x", false, [](const std::filesystem::path&) -> Expected<bool, std::string> {
        return unexpected(std::string("Permission denied"));
      },
      [](const std::filesystem::path&, const std::string&, bool) -> Expected<Unit, WriteFailure> {
        // ADD_FAILURE does not return, so unlike the ASSERT macros it can stand in a lambda that
        // returns a value.
        ADD_FAILURE() << "must not write";
        return Unit{};
      });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), AppError::io("/repo/.translations.json", "Permission denied"));
}

TEST(TranslationsConfigFile, ReadFailuresAreIoWithTheFilePath) {
  TempDir repo;
  auto file = repo.path() / ".translations.json";
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"missing", [] {}},
      {"invalid UTF-8", [&] { write_text(file, std::string("{\"a\":\"\xff\"}")); }},
      {"link to a file", [&] {
         write_text(repo.path() / "real.json", "{}");
         std::filesystem::create_symlink(repo.path() / "real.json", file);
       }},
      {"folder", [&] { std::filesystem::create_directory(file); }},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left. A missing path is no error, and for a link only the link
    // goes, not real.json.
    std::filesystem::remove_all(file);
    c.arrange();
    auto read = read_translations_config_with(repo.path().string(), read_config_file);
    ASSERT_FALSE(read) << c.name;
    ASSERT_NE(read.error().as<AppError::Io>(), nullptr) << c.name;
    // In the link case this is the path of the link, not of real.json behind it.
    EXPECT_EQ(read.error().as<AppError::Io>()->path, file.string()) << c.name;
    EXPECT_FALSE(read.error().as<AppError::Io>()->message.empty()) << c.name;
  }
}

TEST(TranslationsConfigFile, AFifoIsRefusedWithoutBlocking) {
  TempDir repo;
  auto file = repo.path() / ".translations.json";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  auto read = std::async(std::launch::async,
                         [&] { return read_translations_config_with(repo.path().string(), read_config_file); });
  // Opening a FIFO for reading normally blocks until a writer opens it, and none does here. The
  // read runs on its own thread so that ten seconds without an answer counts as a failure.
  ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto result = read.get();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().as<AppError::Io>(), nullptr);
}

}  // namespace
}  // namespace tolvane_lib::translations
