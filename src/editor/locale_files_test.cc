#include "editor/locale_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace tolvane_lib::locale_files {
namespace {

namespace fs = std::filesystem;

/// A temporary folder with helpers to lay out files, folders and links under it.
class TempTree {
 public:
  const fs::path& root() const { return dir_.path(); }

  /// Writes `contents` to root/rel, creating the folders on the way.
  fs::path write(const std::string& rel, const std::string& contents) const {
    const fs::path p = root() / rel;
    tolvane_tests::write_text(p, contents);
    return p;
  }
  fs::path mkdir(const std::string& rel) const {
    const fs::path p = root() / rel;
    fs::create_directories(p);
    return p;
  }
  /// Creates root/rel as a symbolic link holding `target` verbatim.
  fs::path link(const std::string& target, const std::string& rel) const {
    const fs::path p = root() / rel;
    fs::create_directories(p.parent_path());
    fs::create_symlink(target, p);
    return p;
  }

 private:
  tolvane_tests::TempDir dir_{"locale_files_test"};
};

void set_mtime(const fs::path& p, time_t seconds, long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

/// (language, namespace, path) of every record, in order.
std::vector<std::string> summary(const std::vector<LocaleFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.language + " " + f.namespace_name + " " + f.path);
  return out;
}

Result<std::vector<LocaleFile>> read(const fs::path& repo, const std::string& locales_dir) {
  RealLocaleFs fs;
  return read_locale_files_with(fs, repo.string(), locales_dir, "en");
}

std::optional<AppError::Io> io_error(const Result<std::vector<LocaleFile>>& result) {
  if (result.has_value()) return std::nullopt;
  const auto* io = result.error().as<AppError::Io>();
  if (io == nullptr) return std::nullopt;
  return *io;
}

TEST(ReadLocaleFiles, LanguagesAndFilesInByteOrder) {
  TempTree t;
  const fs::path repo = t.mkdir("repo");
  for (const char* lang : {"en", "de", "pt-BR", ".git", "node_modules", "pt_BR", "sr-Latn-RS", "base"}) {
    t.write(std::string("repo/src/locales/") + lang + "/common.json", "{}");
  }
  t.write("repo/src/locales/en/Admin.json", "{}");
  t.write("repo/src/locales/README.md", "# locales");
  t.write("repo/src/locales/es.json", "{}");  // a file, not a language folder
  t.link("de", "repo/src/locales/fr");       // a link to a folder is not a folder

  auto result = read_locale_files(repo.string(), "src/locales", "en");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(summary(*result), (std::vector<std::string>{
                                  "de common src/locales/de/common.json",
                                  "en Admin src/locales/en/Admin.json",
                                  "en common src/locales/en/common.json",
                                  "pt-BR common src/locales/pt-BR/common.json",
                                  "pt_BR common src/locales/pt_BR/common.json",
                                  "sr-Latn-RS common src/locales/sr-Latn-RS/common.json",
                              }));
}

TEST(ReadLocaleFiles, OnlyJsonFilesDirectlyInTheLanguageFolder) {
  TempTree t;
  const fs::path repo = t.mkdir("repo");
  t.write("repo/locales/en/app.json", "{}");
  t.write("repo/locales/en/notes.txt", "x");
  t.write("repo/locales/en/.json", "{}");
  t.write("repo/locales/en/.x.json", "{}");          // hidden, as the listing at a commit skips it
  t.write("repo/locales/en/LOUD.JSON", "{}");
  t.write("repo/locales/en/half.Json", "{}");
  t.write("repo/locales/en/sub/deep.json", "{}");
  t.mkdir("repo/locales/en/folder.json");
  t.mkdir("repo/locales/de");                    // no files at all
  t.write("repo/locales/fr/readme.txt", "x");    // no JSON files

  auto result = read(repo, "locales");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(summary(*result), (std::vector<std::string>{"en app locales/en/app.json"}));
}

TEST(ReadLocaleFiles, ContentsExactlyAsStored) {
  TempTree t;
  const fs::path repo = t.mkdir("repo");
  const std::vector<std::string> texts = {
      "",
      "{\r\n  \"a\": \"b\"\r\n}",
      "\xEF\xBB\xBF{\"greeting\": \"Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x91\x8B\"}\n",
      "not json at all {",
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    t.write("repo/l/en/n" + std::to_string(i) + ".json", texts[i]);
  }
  auto result = read(repo, "l");
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ((*result)[i].contents, texts[i]) << i;
}

TEST(ReadLocaleFiles, MissingFoldersGiveAnEmptyList) {
  TempTree t;
  t.mkdir("repo");
  struct Case {
    std::string repo;
    std::string locales_dir;
  };
  const Case cases[] = {
      {"repo", "locales"},
      {"repo", "a/b/c"},
      {"no-such-repo", "locales"},
  };
  for (const auto& c : cases) {
    auto result = read(t.root() / c.repo, c.locales_dir);
    ASSERT_TRUE(result.has_value()) << c.repo << " " << c.locales_dir;
    EXPECT_TRUE(result->empty());
  }
}

TEST(ReadLocaleFiles, LocalesDirForms) {
  TempTree t;
  const fs::path repo = t.mkdir("repo");
  t.write("repo/locales/en/a.json", "{}");
  t.write("repo/en/root.json", "{}");
  t.write("outside/locales/en/far.json", "{}");
  struct Case {
    std::string locales_dir;
    std::string expected_path;
  };
  const Case cases[] = {
      {"locales", "locales/en/a.json"},
      {"./locales", "locales/en/a.json"},
      {"locales/", "locales/en/a.json"},
      {"locales//./", "locales/en/a.json"},
      {"", "en/root.json"},
      {"../outside/locales", "../outside/locales/en/far.json"},
  };
  for (const auto& c : cases) {
    auto result = read(repo, c.locales_dir);
    ASSERT_TRUE(result.has_value()) << c.locales_dir;
    ASSERT_EQ(result->size(), 1u) << c.locales_dir;
    EXPECT_EQ((*result)[0].path, c.expected_path) << c.locales_dir;
  }
}

TEST(ReadLocaleFiles, SourceLanguageDoesNotChangeTheResult) {
  TempTree t;
  const fs::path repo = t.mkdir("repo");
  t.write("repo/l/en/a.json", "{\"k\": 1}");
  t.write("repo/l/de/a.json", "{\"k\": 2}");
  RealLocaleFs fs;
  auto with_en = read_locale_files_with(fs, repo.string(), "l", "en");
  auto with_other = read_locale_files_with(fs, repo.string(), "l", "xx-nothing");
  ASSERT_TRUE(with_en.has_value());
  ASSERT_TRUE(with_other.has_value());
  EXPECT_EQ(*with_en, *with_other);
  EXPECT_EQ(with_en->size(), 2u);
}

TEST(ReadLocaleFiles, FoldersTheConfigurationNamesAreLanguagesWhateverTheirName) {
  TempTree t;
  const fs::path repo = t.mkdir("repo");
  for (const char* rel : {"base/code.json", "ar/code.json", "_common/a.json", "english/a.json", "misc/a.json",
                          ".git/a.json"}) {
    t.write(std::string("repo/i18n/") + rel, "{}");
  }
  RealLocaleFs fs;
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> configured;
    std::vector<std::string> languages;
    std::vector<std::string> left_out;
  };
  const Case cases[] = {
      {"nothing named", "en", {}, {"ar"}, {"_common", "base", "english", "misc"}},
      {"the source", "base", {}, {"ar", "base"}, {"_common", "english", "misc"}},
      {"tag map and prompt keys", "base", {"english", "_common"}, {"_common", "ar", "base", "english"}, {"misc"}},
      {"a hidden folder stays out", ".git", {".git"}, {"ar"}, {"_common", "base", "english", "misc"}},
  };
  for (const Case& c : cases) {
    auto files = read_locale_files_with(fs, repo.string(), "i18n", c.source, c.configured);
    ASSERT_TRUE(files.has_value()) << c.name;
    std::vector<std::string> read;
    for (const auto& f : *files) read.push_back(f.language);
    EXPECT_EQ(read, c.languages) << c.name;
    std::vector<std::string> named = c.configured;
    named.push_back(c.source);
    auto check = check_locales_folder_with(fs, repo.string(), "i18n", named);
    ASSERT_TRUE(check.has_value()) << c.name;
    EXPECT_EQ(check->left_out_folders, c.left_out) << c.name;
  }
}

TEST(ReadLocaleFiles, FailuresAreIoErrors) {
  TempTree t;
  const fs::path repo = t.mkdir("repo");
  t.write("repo/bad/en/ok.json", "{}");
  t.write("repo/bad/en/zz.json", "{\"a\": \"\xC3\x28\"}");
  t.write("repo/afile", "x");
  t.link("missing.json", "repo/dangling/en/gone.json");
  t.link("../real", "repo/dirlink/en/folder.json");
  t.mkdir("repo/dirlink/real");
  t.mkdir("repo/fifo/en");
  ASSERT_EQ(::mkfifo((repo / "fifo/en/pipe.json").c_str(), 0644), 0);

  struct Case {
    std::string locales_dir;
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"/abs/locales", "/abs/locales", "locales_dir must be a relative path inside the repo"},
      {"bad", (repo / "bad/en/zz.json").string(), "stream did not contain valid UTF-8"},
      {"afile", (repo / "afile").string(), "Not a directory (os error 20)"},
      {"dangling", (repo / "dangling/en/gone.json").string(), "symbolic link not followed"},
      {"dirlink", (repo / "dirlink/en/folder.json").string(), "symbolic link not followed"},
      // A FIFO is refused at once instead of waiting for a writer.
      {"fifo", (repo / "fifo/en/pipe.json").string(), "not a regular file"},
  };
  for (const auto& c : cases) {
    const auto io = io_error(read(repo, c.locales_dir));
    ASSERT_TRUE(io.has_value()) << c.locales_dir;
    EXPECT_EQ(io->path, c.path) << c.locales_dir;
    EXPECT_EQ(io->message, c.message) << c.locales_dir;
  }
}

TEST(ReadLocaleFiles, Utf8Check) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"plain ascii, long enough to pass the eight-byte fast path", true},
      {"\xC2\x80 \xDF\xBF", true},                   // two-byte bounds
      {"\xE0\xA0\x80 \xEF\xBF\xBF", true},           // three-byte bounds
      {"\xED\x9F\xBF \xEE\x80\x80", true},           // around the surrogates
      {"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", true},   // U+10000 and U+10FFFF
      {"12345678\xC3\xA9", true},                     // multi-byte right after a fast word
      {"\xC0\xAF", false},                            // overlong "/"
      {"\xE0\x80\xAF", false},                        // overlong three-byte
      {"\xF0\x80\x80\xAF", false},                    // overlong four-byte
      {"\xED\xA0\x80", false},                        // a surrogate
      {"\xF4\x90\x80\x80", false},                    // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},                                // lone continuation byte
      {"abcdefgh\xFF", false},
      {"ends with a cut sequence \xE2\x82", false},
      {"\xC3(", false},
  };
  for (const auto& c : cases) {
    TempTree t;
    const fs::path repo = t.mkdir("repo");
    t.write("repo/l/en/a.json", c.bytes);
    auto result = read(repo, "l");
    if (c.valid) {
      ASSERT_TRUE(result.has_value()) << c.bytes;
      EXPECT_EQ((*result)[0].contents, c.bytes);
    } else {
      const auto io = io_error(result);
      ASSERT_TRUE(io.has_value()) << c.bytes;
      EXPECT_EQ(io->message, "stream did not contain valid UTF-8");
    }
  }
}

/// The path each open folder of a RealLocaleFs stands for, so a fake can pick one out.
class TrackingFs : public RealLocaleFs {
 public:
  Expected<std::optional<file_access::Fd>, std::string> open_locales(const fs::path& repo,
                                                                     const std::string& locales_dir) override {
    auto folder = RealLocaleFs::open_locales(repo, locales_dir);
    if (folder && *folder) paths_[(*folder)->get()] = repo / locales_dir;
    return folder;
  }
  Expected<file_access::Fd, std::string> open_folder(int dir, const std::string& name) override {
    auto folder = RealLocaleFs::open_folder(dir, name);
    if (folder) paths_[folder->get()] = path_of(dir) / name;
    return folder;
  }

 protected:
  fs::path path_of(int dir) const { return paths_.at(dir); }

 private:
  std::map<int, fs::path> paths_;
};

/// RealLocaleFs with one operation failing for one path.
class FailingFs : public TrackingFs {
 public:
  enum class Op { ListDir, LastModified, ReadFile };
  FailingFs(Op op, fs::path path) : op_(op), path_(std::move(path)) {}

  Expected<std::vector<DirEntry>, std::string> list_dir(int dir) override {
    if (op_ == Op::ListDir && path_of(dir) == path_) return unexpected(std::string("list refused"));
    return RealLocaleFs::list_dir(dir);
  }
  Expected<std::string, std::string> last_modified(int dir, const std::string& name) override {
    if (op_ == Op::LastModified && path_of(dir) / name == path_) return unexpected(std::string("stat refused"));
    return RealLocaleFs::last_modified(dir, name);
  }
  Expected<std::string, std::string> read_file(int dir, const std::string& name) override {
    if (op_ == Op::ReadFile && path_of(dir) / name == path_) return unexpected(std::string("read refused"));
    return RealLocaleFs::read_file(dir, name);
  }

 private:
  Op op_;
  fs::path path_;
};

TEST(ReadLocaleFiles, SeamFailures) {
  TempTree t;
  const fs::path repo = t.mkdir("repo");
  t.write("repo/l/de/a.json", "{}");
  t.write("repo/l/en/a.json", "{}");
  t.write("repo/l/en/b.json", "{}");

  struct Case {
    FailingFs::Op op;
    std::string rel;
    std::string message;  // "" when the read succeeds
  };
  const Case cases[] = {
      {FailingFs::Op::ListDir, "l", "list refused"},
      {FailingFs::Op::ListDir, "l/en", "list refused"},
      {FailingFs::Op::ReadFile, "l/en/b.json", "read refused"},
      {FailingFs::Op::LastModified, "l/en/a.json", ""},
  };
  for (const auto& c : cases) {
    FailingFs fs(c.op, repo / c.rel);
    auto result = read_locale_files_with(fs, repo.string(), "l", "en");
    if (c.message.empty()) {
      ASSERT_TRUE(result.has_value()) << c.rel;
      ASSERT_EQ(result->size(), 3u);
      EXPECT_EQ((*result)[1].path, "l/en/a.json");
      EXPECT_EQ((*result)[1].last_modified, "");
      EXPECT_NE((*result)[0].last_modified, "");
      EXPECT_NE((*result)[2].last_modified, "");
    } else {
      ASSERT_FALSE(result.has_value()) << c.rel;
      EXPECT_EQ(result.error(), AppError::io((repo / c.rel).string(), c.message)) << c.rel;
    }
  }
}

TEST(ReadLocaleFiles, NoLinkBelowTheLocalesFolderIsFollowed) {
  TempTree t;
  const fs::path repo = t.mkdir("repo");
  t.write("repo/shared/common.json", "{\"shared\": true}");
  t.write("repo/l/en/base.json", "{\"base\": true}");
  t.write("secret.json", "{\"token\": \"s3cr3t\"}");
  struct Case {
    std::string target;
    std::string name;
  };
  const Case links[] = {
      {"../../../secret.json", "outside"},
      {(t.root() / "secret.json").string(), "absolute"},
      {"../../shared/common.json", "inside"},
      {"base.json", "sibling"},
  };
  for (const auto& c : links) {
    const std::string dir = "l-" + c.name;
    t.write("repo/" + dir + "/en/a.json", "{}");
    t.link(c.target, "repo/" + dir + "/en/b.json");
    const auto io = io_error(read(repo, dir));
    ASSERT_TRUE(io.has_value()) << c.name;
    EXPECT_EQ(io->path, (repo / dir / "en/b.json").string());
    EXPECT_EQ(io->message, "symbolic link not followed");
  }

  // The repository path itself may be given through a link or with "." segments.
  t.link("repo", "repo-alias");
  for (const auto& alias : {t.root() / "repo-alias", t.root() / "./repo/."}) {
    auto again = read(alias, "l");
    ASSERT_TRUE(again.has_value()) << alias;
    ASSERT_EQ(again->size(), 1u) << alias;
    EXPECT_EQ((*again)[0].contents, "{\"base\": true}");
  }
}

/// RealLocaleFs that, once the locales folder is listed, moves its language folder "en" away
/// and puts a link to `target` in its place, as a checkout running beside the read might.
class SwappingFs : public RealLocaleFs {
 public:
  SwappingFs(fs::path en, fs::path target) : en_(std::move(en)), target_(std::move(target)) {}
  Expected<std::vector<DirEntry>, std::string> list_dir(int dir) override {
    auto listed = RealLocaleFs::list_dir(dir);
    if (!swapped_) {
      swapped_ = true;
      fs::rename(en_, en_.string() + "-moved");
      fs::create_symlink(target_, en_);
    }
    return listed;
  }

 private:
  fs::path en_;
  fs::path target_;
  bool swapped_ = false;
};

TEST(ReadLocaleFiles, ALinkSwappedInDuringTheReadIsNotFollowed) {
  TempTree t;
  const fs::path repo = t.mkdir("repo");
  t.write("repo/locales/en/common.json", "{}");
  t.write("home/common.json", "{\"token\": \"s3cr3t\"}");
  SwappingFs fs(repo / "locales/en", t.root() / "home");
  auto result = read_locale_files_with(fs, repo.string(), "locales", "en");
  if (result) {
    for (const auto& file : *result) EXPECT_EQ(file.contents.find("s3cr3t"), std::string::npos) << file.path;
  }
  const auto io = io_error(result);
  ASSERT_TRUE(io.has_value());
  EXPECT_EQ(io->path, (repo / "locales/en").string());
}

TEST(ReadLocaleFiles, TheLocalesFolderStaysInsideWhatTheConfigurationNames) {
  TempTree t;
  tolvane_tests::TempDir elsewhere("locale_files_elsewhere");
  const fs::path repo = t.mkdir("clones/octo/site");
  // The user's own files beside the clones, a sibling clone, and a folder elsewhere.
  t.write("home/en/secret.json", "{\"token\": \"s3cr3t\"}");
  t.write("home/Desktop/notes.json", "{\"note\": \"private\"}");
  t.write("clones/octo/other/locales/en/common.json", "{\"other\": true}");
  tolvane_tests::write_text(elsewhere.path() / "en/far.json", "{}");
  t.write("clones/octo/site/real/locales/en/common.json", "{\"ok\": true}");
  t.write("clones/octo/outside/locales/en/far.json", "{}");
  t.link("../../../home", "clones/octo/site/hop");

  struct Case {
    std::string locales_dir;
    std::string link;    // created at clones/octo/<link>
    std::string target;  // what the link holds
  };
  const Case refused[] = {
      {"locales", "site/locales", "../../../home"},
      {"locales", "site/locales", (t.root() / "home").string()},
      {"locales", "site/locales", "../other/locales"},
      {"src/locales", "site/src", "../other"},          // a link further up the path
      {"locales", "site/locales", "hop"},               // through a second link inside
      // A configured ".." reaches beside the clone, but a link there still may not go further.
      {"../outside/linked", "outside/linked", elsewhere.path().string()},
  };
  for (const auto& c : refused) {
    t.link(c.target, "clones/octo/" + c.link);
    auto result = read(repo, c.locales_dir);
    const auto io = io_error(result);
    ASSERT_TRUE(io.has_value()) << c.target << ": " << (result ? summary(*result).size() : 0) << " files read";
    EXPECT_EQ(io->path, (repo / c.locales_dir).string()) << c.target;
    EXPECT_EQ(io->message, "symbolic link points outside the repository") << c.target;
    fs::remove(t.root() / "clones/octo" / c.link);
  }

  // A link that stays inside is followed; so is a repository given through a link.
  t.link("real/locales", "clones/octo/site/locales");
  t.link("clones/octo/site", "alias");
  for (const fs::path& r : {repo, t.root() / "alias"}) {
    auto inside = read(r, "locales");
    ASSERT_TRUE(inside.has_value()) << r;
    EXPECT_EQ(summary(*inside), (std::vector<std::string>{"en common locales/en/common.json"})) << r;
  }
}

TEST(CheckLocalesFolder, NamesWhatTheReaderLeavesOut) {
  TempTree t;
  const fs::path repo = t.mkdir("repo");
  for (const char* rel : {"en/common.json", "pt_BR/common.json", "base/common.json", "_common/a.json",
                          ".git/x.json", "en/admin/users.json", "en/admin/deeper/x.json",
                          "en/docusaurus-theme-classic/navbar.json", "en/.hidden/x.json",
                          "en/admin/notes.txt", "base/sub/y.json"}) {
    t.write(std::string("repo/i18n/") + rel, "{}");
  }
  t.mkdir("repo/i18n/pt_BR/empty");
  t.write("repo/i18n/readme.md", "x");
  t.link("en", "repo/i18n/linked");  // a link is no folder

  RealLocaleFs fs;
  auto check = check_locales_folder_with(fs, repo.string(), "i18n");
  ASSERT_TRUE(check.has_value());
  EXPECT_TRUE(check->exists);
  EXPECT_EQ(check->left_out_folders, (std::vector<std::string>{"_common", "base"}));
  EXPECT_EQ(check->nested_files, (std::vector<std::string>{"en/admin/users.json", "en/admin/deeper/x.json",
                                                           "en/docusaurus-theme-classic/navbar.json"}));
  EXPECT_FALSE(check->nested_files_truncated);

  nlohmann::ordered_json j = *check;
  EXPECT_EQ(j.dump(), R"({"exists":true,"leftOutFolders":["_common","base"],"nestedFiles":["en/admin/users.json",)"
                      R"("en/admin/deeper/x.json","en/docusaurus-theme-classic/navbar.json"],"nestedFilesTruncated":false})");
}

TEST(CheckLocalesFolder, MissingFolderAndManyNestedFiles) {
  TempTree t;
  const fs::path repo = t.mkdir("repo");
  RealLocaleFs fs;
  auto missing = check_locales_folder_with(fs, repo.string(), "locales");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, LocalesFolderCheck{});

  t.mkdir("repo/locales");
  auto empty = check_locales_folder_with(fs, repo.string(), "locales");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->exists);

  for (std::size_t i = 0; i <= kMaxNestedFiles; ++i) {
    t.write("repo/locales/en/sub/n" + std::to_string(1000 + i) + ".json", "{}");
  }
  auto many = check_locales_folder_with(fs, repo.string(), "locales");
  ASSERT_TRUE(many.has_value());
  EXPECT_EQ(many->nested_files.size(), kMaxNestedFiles);
  EXPECT_EQ(many->nested_files.front(), "en/sub/n1000.json");
  EXPECT_TRUE(many->nested_files_truncated);

  auto absolute = check_locales_folder_with(fs, repo.string(), "/abs");
  ASSERT_FALSE(absolute.has_value());
}

TEST(ReadLocaleFiles, LastModifiedFromTheFile) {
  TempTree t;
  const fs::path repo = t.mkdir("repo");
  struct Case {
    std::string name;
    time_t seconds;
    long nanoseconds;
    std::string expected;
  };
  const Case cases[] = {
      {"a", 1614834367, 0, "2021-03-04T05:06:07Z"},
      {"b", 1614834367, 120'000'000, "2021-03-04T05:06:07.12Z"},
      {"c", 1614834367, 1, "2021-03-04T05:06:07.000000001Z"},
      {"d", -1, 500'000'000, "1969-12-31T23:59:59.5Z"},
  };
  for (const auto& c : cases) {
    set_mtime(t.write("repo/l/en/" + c.name + ".json", "{}"), c.seconds, c.nanoseconds);
  }
  auto result = read(repo, "l");
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ((*result)[i].last_modified, cases[i].expected) << cases[i].name;
  }
}

TEST(FormatLastModified, Table) {
  struct Case {
    int64_t seconds;
    uint32_t nanoseconds;
    std::string expected;
  };
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00Z"},
      {0, 100, "1970-01-01T00:00:00.0000001Z"},
      {0, 123'456'789, "1970-01-01T00:00:00.123456789Z"},
      {1709164800, 0, "2024-02-29T00:00:00Z"},
      {1709164800 - 1, 999'000'000, "2024-02-28T23:59:59.999Z"},
      {-86400, 0, "1969-12-31T00:00:00Z"},
      {-86401, 0, "1969-12-30T23:59:59Z"},
      {253402300799, 0, "9999-12-31T23:59:59Z"},
      {253402300800, 0, ""},
      {-62167219200, 0, "0000-01-01T00:00:00Z"},
      {-62167219201, 0, ""},
      {INT64_MIN, 0, ""},
      {INT64_MAX, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_last_modified(c.seconds, c.nanoseconds), c.expected)
        << c.seconds << " " << c.nanoseconds;
  }
}

TEST(RepoRelativePosix, Table) {
  struct Case {
    std::string path;
    std::string repo;
    std::string expected;
  };
  const Case cases[] = {
      {"/r/src/locales/en/common.json", "/r", "src/locales/en/common.json"},
      {"/r/src/locales/en/common.json", "/r/", "src/locales/en/common.json"},
      {"/r/./locales/en/a.json", "/r", "locales/en/a.json"},
      {"/r//locales/./en/a.json", "/r", "locales/en/a.json"},
      {"/r/../x/en/a.json", "/r", "../x/en/a.json"},
      {"/r/en/a.json", "/", "r/en/a.json"},
      {"/a/b", "/a/b", ""},
      {"rel/en/a.json", "rel", "en/a.json"},
      {"./a/b", "", "./a/b"},
      {"./a/b", ".", "a/b"},
      // Compared by segments, not by text: "/r" is no prefix of "/rx".
      {"/rx/en/a.json", "/r", "//rx/en/a.json"},
      {"/r/en/a.json", "/s", "//r/en/a.json"},
      {"/r/\xFF" "bad\xE2\x82.json", "/r", "\xEF\xBF\xBD" "bad\xEF\xBF\xBD.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repo_relative_posix(c.path, c.repo), c.expected) << c.path << " in " << c.repo;
  }
}

TEST(LocaleFileJson, MembersInDeclaredOrder) {
  const std::vector<LocaleFile> files = {
      {"pt-BR", "common", "src/locales/pt-BR/common.json", "{\n  \"a\": \"\xC3\xA9\"\n}\n", ""},
      {"en", "zeta", "l/en/zeta.json", "{}", "2021-03-04T05:06:07.12Z"},
  };
  const nlohmann::ordered_json j = files;
  ASSERT_TRUE(j.is_array());
  ASSERT_EQ(j.size(), 2u);
  for (size_t i = 0; i < files.size(); ++i) {
    std::vector<std::string> keys;
    for (const auto& item : j[i].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"language", "namespace", "path", "contents",
                                              "lastModified"}));
    EXPECT_EQ(j[i]["language"], files[i].language);
    EXPECT_EQ(j[i]["namespace"], files[i].namespace_name);
    EXPECT_EQ(j[i]["path"], files[i].path);
    EXPECT_EQ(j[i]["contents"], files[i].contents);
    EXPECT_EQ(j[i]["lastModified"], files[i].last_modified);
  }
}

TEST(LocaleFilesFrame, ExactBytesForASmallTree) {
  TempTree tree;
  set_mtime(tree.write("l/de/common.json", "{\r\n  \"a\": \"\xC3\xA4\"\r\n}\r\n"), 1614834367, 0);
  set_mtime(tree.write("l/en/common.json", "{\"a\":\"x\"}"), 1614834367, 500000000);
  set_mtime(tree.write("l/en/empty.json", ""), 0, 0);
  auto files = read(tree.root(), "l");
  ASSERT_TRUE(files.has_value());

  const std::string index =
      R"({"texts":["contents"],"items":[)"
      R"({"language":"de","namespace":"common","path":"l/de/common.json","contents":[0,19],"lastModified":"2021-03-04T05:06:07Z"},)"
      R"({"language":"en","namespace":"common","path":"l/en/common.json","contents":[19,28],"lastModified":"2021-03-04T05:06:07.5Z"},)"
      R"({"language":"en","namespace":"empty","path":"l/en/empty.json","contents":[28,28],"lastModified":"1970-01-01T00:00:00Z"}]})";
  ASSERT_EQ(index.size(), 397u);
  const std::string expected = std::string("\x8D\x01\x00\x00", 4) + index +
                               "{\r\n  \"a\": \"\xC3\xA4\"\r\n}\r\n" + "{\"a\":\"x\"}";
  EXPECT_EQ(to_frame(*files), expected);
}

TEST(LocaleFilesFrame, AnEmptyListIsAnIndexWithoutItems) {
  const std::string index = R"({"texts":["contents"],"items":[]})";
  EXPECT_EQ(to_frame({}), std::string("\x21\x00\x00\x00", 4) + index);
  EXPECT_EQ(index.size(), 0x21u);
}

// The editor reads a data folder under a shared /home (0711) as `cat` would.
TEST(ReadLocaleFiles, NeedsOnlySearchPermissionAboveTheRepository) {
  tolvane_tests::EnterOnlyTree tree;
  const int result = tolvane_tests::run_unprivileged([&] {
    auto files = read_locale_files(tree.repo().string(), "locales", "en");
    return files && files->size() == 2 ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace tolvane_lib::locale_files
