/*
 * Checks reading locale files out of git revisions at three levels: pure path rules and error
 * mapping, exact git command lines against a scripted fake process, and real repositories built in
 * temporary fixtures. The pure tests fix what counts as a locale file and which error a git
 * message becomes, and the later tests rely on both. The real-repository tests use the single-file
 * read as the yardstick for the batched one, and a counting process checks that the number of git
 * runs stays fixed. Order matters in the fixtures, because filter settings, attributes and commits
 * decide which bytes end up stored and which are converted on reading.
 */
#include "git/git_show.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "git/git_runner.h"
#include "support/fake_process.h"
#include "support/git_fixture.h"

namespace tolvane_lib::git_show {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using tolvane_tests::FakeProcess;
using tolvane_tests::GitFixture;

// Shared by the mapping, refusal and repository tests, so an unknown name, a refused operand and a
// non-commit object must all look the same to a caller.
const AppError kRefNotFound = AppError::unexpected("ref not found");

// Runs both path functions over one table, so the yes/no answer and the split cannot drift apart.
// Only the final ".json" is cut from the name: "locales/pt-BR/a.b.json" gives language "pt-BR" and
// namespace "a.b".
TEST(LocalePaths, FileUnderPrefix) {
  const std::vector<std::string> configured{"base", "_common"};
  const struct {
    const char* path;
    // Null stands for no configured names; the loop turns it into an empty list before the call.
    const std::vector<std::string>* configured;
    const char* language;  // nullptr: not a locale file of the folder
    // Null whenever `language` is null, and read only after that has been ruled out.
    const char* namespace_name;
  } cases[] = {
      {"locales/en/common.json", nullptr, "en", "common"},
      {"locales/pt-BR/a.b.json", nullptr, "pt-BR", "a.b"},
      {"locales/en/app:home.json", nullptr, "en", "app:home"},
      {"locales/en/..json", nullptr, nullptr, nullptr},
      {"locales/en/nested/x.json", nullptr, nullptr, nullptr},
      {"locales/.cache/a.json", nullptr, nullptr, nullptr},
      {"locales/en/.hidden.json", nullptr, nullptr, nullptr},
      {"locales/readme.json", nullptr, nullptr, nullptr},
      {"locales/en/a.txt", nullptr, nullptr, nullptr},
      {"locales/en/notes.txt", nullptr, nullptr, nullptr},
      {"locales//a.json", nullptr, nullptr, nullptr},
      {"locales/en/", nullptr, nullptr, nullptr},
      {"locales/en", nullptr, nullptr, nullptr},
      {"other/en/a.json", nullptr, nullptr, nullptr},
      {"other/en/x.json", nullptr, nullptr, nullptr},
      {"locales/en/.json", nullptr, nullptr, nullptr},
      {"localesx/en/a.json", nullptr, nullptr, nullptr},
      // The working tree's rule for language folders.
      {"locales/pt_BR/a.json", nullptr, "pt_BR", "a"},
      {"locales/sr-Latn-RS/a.json", nullptr, "sr-Latn-RS", "a"},
      {"locales/base/a.json", nullptr, nullptr, nullptr},
      {"locales/_common/a.json", nullptr, nullptr, nullptr},
      // Folders the configuration names, a source folder base/ or one named in languageBcp47.
      {"locales/base/code.json", &configured, "base", "code"},
      {"locales/_common/a.json", &configured, "_common", "a"},
      {"locales/base/sub/a.json", &configured, nullptr, nullptr},
      {"locales/base/base/a.json", &configured, nullptr, nullptr},
      {"locales/misc/a.json", &configured, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> none;
    // Both branches are const lvalues, so this binds a reference without a copy. `none` must
    // therefore live as long as `names`.
    const auto& names = c.configured ? *c.configured : none;
    auto file = locale_file_under_prefix(c.path, "locales/", names);
    EXPECT_EQ(is_locale_file_under_prefix(c.path, "locales/", names), c.language != nullptr) << c.path;
    // Leaves the row here because the comparison below builds strings from `language` and
    // `namespace_name`, and building a std::string from a null pointer is undefined.
    if (!c.language) {
      EXPECT_EQ(file, std::nullopt) << c.path;
      continue;
    }
    // The path comes back whole, prefix included. The outer parentheses keep the commas inside the
    // braces from being taken as macro argument separators.
    EXPECT_EQ(file, (ListedLocaleFile{c.language, c.namespace_name, c.path})) << c.path;
  }
}

// Follows the configured names from the path rule into the listing. A name in the list admits just
// that folder: "misc" stays out, and so does a file one level deeper in "base".
TEST(LocalePaths, FoldersTheConfigurationNamesAtARevision) {
  const std::vector<std::string> configured{"base", "_common"};
  EXPECT_TRUE(is_locale_file_under_prefix("locales/base/code.json", "locales/", configured));
  EXPECT_TRUE(is_locale_file_under_prefix("locales/_common/a.json", "locales/", configured));
  EXPECT_FALSE(is_locale_file_under_prefix("locales/misc/a.json", "locales/", configured));
  EXPECT_FALSE(is_locale_file_under_prefix("locales/base/sub/a.json", "locales/", configured));

  FakeProcess process;
  // With -z each path ends in a NUL, so the answer needs the `s` suffix; a plain C string would
  // stop after the first record. The same answer serves both listings below.
  process.answer("git -C /r ls-tree -r --name-only -z --end-of-options main -- loc",
                 "loc/base/code.json\0loc/ar/code.json\0loc/misc/a.json\0"s);
  EXPECT_EQ(list_locale_files_at_ref_with(process, "/r", "main", "loc", configured).value(),
            (std::vector<ListedLocaleFile>{{"base", "code", "loc/base/code.json"}, {"ar", "code", "loc/ar/code.json"}}));
  // The same git output without configured names: "base" is no longer taken as a language folder,
  // while "ar" passes without being named.
  EXPECT_EQ(list_locale_files_at_ref_with(process, "/r", "main", "loc").value(),
            (std::vector<ListedLocaleFile>{{"ar", "code", "loc/ar/code.json"}}));
}

// The dots are resolved before the folder check. "locales/../secrets.json" becomes "secrets.json",
// which is inside the repository but not below "locales", whereas "locales/../../x.json" climbs
// above the root and gets the other message. Errors quote the path as the caller wrote it, and the
// folder without its trailing slash.
TEST(LocalePaths, ValidateRelativePath) {
  const struct {
    const char* path;
    const char* dir;
    // Holds either the normalized path or the expected error, so one table covers both outcomes.
    Result<std::string> want;
  } cases[] = {
      {"locales/en/a.json", "locales", "locales/en/a.json"s},
      {"locales/./en/a.json", "locales/", "locales/en/a.json"s},
      {"./locales//en/a.json", "locales//", "locales/en/a.json"s},
      {"locales/x/../en/a.json", "locales", "locales/en/a.json"s},
      {"", "locales", unexpected(AppError::io("", "file_path must not be empty"))},
      {"/etc/passwd", "locales",
       unexpected(AppError::io("/etc/passwd", "file_path must be a relative path inside the repo"))},
      {"../x.json", "locales",
       unexpected(AppError::io("../x.json", "file_path escapes the repository root"))},
      {"locales/../../x.json", "locales",
       unexpected(AppError::io("locales/../../x.json", "file_path escapes the repository root"))},
      {"locales/../secrets.json", "locales",
       unexpected(AppError::io("locales/../secrets.json",
                               "file_path must live under locales_dir `locales`"))},
      {"locales", "locales/",
       unexpected(AppError::io("locales", "file_path must live under locales_dir `locales`"))},
      {"localesx/en/a.json", "locales",
       unexpected(AppError::io("localesx/en/a.json", "file_path must live under locales_dir `locales`"))},
  };
  for (const auto& c : cases) {
    auto got = validate_locale_relative_path(c.path, c.dir);
    // Both sides must agree on success before either is dereferenced or asked for its error. A
    // mismatch ends the test at this row.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.path;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.path;
    } else {
      EXPECT_EQ(got.error(), c.want.error()) << c.path << ": " << to_json(got.error()).dump();
    }
  }
}

// Feeds literal stderr texts to the three mappers, with no process involved. The order of interest
// is specific messages first, then the fallback: "ref not found" for the lookup, a process error
// with the exit code for the listing and the read.
TEST(ErrorMaps, FixedMessages) {
  EXPECT_EQ(map_rev_parse_error("fatal: not a git repository (or any of the parent directories)"),
            AppError::unexpected("not a git repository"));
  // The lookup runs with --quiet, so git may fail without printing a word; empty text has to mean
  // an unknown ref.
  EXPECT_EQ(map_rev_parse_error(""), kRefNotFound);
  EXPECT_EQ(map_rev_parse_error("fatal: ambiguous argument"), kRefNotFound);

  EXPECT_EQ(map_ls_tree_error("x", "fatal: Not a valid object name x\n", 128), kRefNotFound);
  // A message that does not speak of an unknown revision keeps its exit code, and the ref becomes
  // part of the command label.
  EXPECT_EQ(map_ls_tree_error("x", "  fatal: other  \nmore", 128),
            AppError::process("git ls-tree x", 128, "fatal: other\nmore"));

  // The capital N here and the small one in the lookup case above lead to the same error.
  EXPECT_EQ(map_git_show_error("x:a", "fatal: Not a git repository", 128),
            AppError::unexpected("not a git repository"));
  EXPECT_EQ(map_git_show_error("x:a", "fatal: invalid object name 'x'.", 128), kRefNotFound);
  EXPECT_EQ(map_git_show_error("x:a", "fatal: bad revision 'x'", 128), kRefNotFound);
  // The label says "git show" although the read itself runs cat-file. Callers see this label, so
  // it has to stay even if the command underneath changes.
  EXPECT_EQ(map_git_show_error("x:a", "fatal: git cat-file x:a: bad file\n", 128),
            AppError::process("git show x:a", 128, "fatal: git cat-file x:a: bad file"));
}

// The folder goes to git as given, "loc//", but git answers with single slashes. The prefix used
// for splitting must therefore be reduced to "loc/"; matching on "loc//" would drop both records.
TEST(RevisionsWith, ListingSplitsBelowAFolderWithTrailingSlashes) {
  FakeProcess process;
  process.answer("git -C /r ls-tree -r --name-only -z --end-of-options main -- loc//",
                 "loc/pt-BR/a.b.json\0loc/en/x:y.json\0"s);
  EXPECT_EQ(list_locale_files_at_ref_with(process, "/r", "main", "loc//").value(),
            (std::vector<ListedLocaleFile>{{"pt-BR", "a.b", "loc/pt-BR/a.b.json"}, {"en", "x:y", "loc/en/x:y.json"}}));
}

// Fixes the complete command line of each operation, then checks that unusable operands are turned
// away before a process is started.
TEST(RevisionsWith, ArgvAndRefusedOperands) {
  FakeProcess process;
  // --end-of-options stops git from reading the ref as an option, and ^{commit} makes it peel a
  // tag to its commit and fail on a tree or blob. The line feed after the id is cut from the
  // result.
  process.answer("git -C /r rev-parse --verify --quiet --end-of-options main^{commit}", "abc\n");
  // The doubled NUL at the end yields an empty record, which must be skipped. Of the three real
  // ones only "loc/en/a.json" survives: one has the wrong extension and one lies directly in the
  // folder.
  process.answer("git -C /r ls-tree -r --name-only -z --end-of-options main -- loc/",
                 "loc/en/a.json\0loc/en/b.txt\0loc/a.json\0\0"s);
  // --filters makes git convert the blob as a checkout would. The object name carries the
  // normalized path, though the call below asks for "loc/./en/a.json".
  process.answer("git -C /r cat-file --filters --end-of-options main:loc/en/a.json", "{}\n");
  EXPECT_EQ(rev_parse_with(process, "/r", "main").value(), "abc");
  EXPECT_EQ(list_locale_files_at_ref_with(process, "/r", "main", "loc/").value(),
            (std::vector<ListedLocaleFile>{{"en", "a", "loc/en/a.json"}}));
  EXPECT_EQ(read_locale_at_ref_with(process, "/r", "loc", "loc/./en/a.json", "main").value(),
            std::optional<std::string>("{}\n"));
  // One git run for each of the three operations; a present file needs no second run.
  ASSERT_EQ(process.calls().size(), 3u);
  std::vector<process::EnvChange> env = git_runner::git_environment();
  // The entry for the repository path goes last, since the vectors below are compared in order.
  env.push_back(git_runner::ceiling_for("/r"));
  for (const auto& call : process.calls()) {
    EXPECT_EQ(call.env, env);
    EXPECT_TRUE(call.new_session);
  }

  // Has no answers scripted. It serves to record whether a refused operand got as far as a
  // command.
  FakeProcess none;
  // A leading dash could be read as an option and an empty ref names nothing, so both are answered
  // as unknown refs by all three functions.
  for (const char* ref : {"-x", "--all", "--output=/tmp/x", ""}) {
    EXPECT_EQ(rev_parse_with(none, "/r", ref).error(), kRefNotFound) << ref;
    EXPECT_EQ(list_locale_files_at_ref_with(none, "/r", ref, "loc").error(), kRefNotFound) << ref;
    EXPECT_EQ(read_locale_at_ref_with(none, "/r", "loc", "loc/en/a.json", ref).error(),
              kRefNotFound)
        << ref;
  }
  EXPECT_EQ(list_locale_files_at_ref_with(none, "/r", "main", "/abs").error(),
            AppError::io("/abs", "locales_dir must be a relative path inside the repo"));
  EXPECT_EQ(read_locale_at_ref_with(none, "/r", "loc", "../x.json", "main").error(),
            AppError::io("../x.json", "file_path escapes the repository root"));
  // Covers the refs, the absolute folder and the escaping path together: each was refused on its
  // text alone.
  EXPECT_TRUE(none.calls().empty());
}

/// A repository whose main holds a few locale files, one newer commit on "later".
class RevisionsRepo : public ::testing::Test {
 protected:
  // The steps depend on their order. The push comes before "later" exists, so origin/main and main
  // are the same commit; `base_` is taken at that commit; and the final checkout puts HEAD back on
  // main, leaving added.json in the history of "later" but neither in main nor on disk. The
  // nested, hidden and top-level files are there to be left out of listings.
  void SetUp() override {
    repo_ = git_.make_repo("app");
    git_.write(repo_, "locales/en/common.json", "{\"a\": \"A\"}\n");
    git_.write(repo_, "locales/fr/g\xC3\xA9n\xC3\xA9ral.json", "{}\n");
    git_.write(repo_, "locales/en/nested/x.json", "{}\n");
    git_.write(repo_, "locales/.cache/a.json", "{}\n");
    git_.write(repo_, "locales/en/.hidden.json", "{}\n");
    git_.write(repo_, "locales/readme.json", "{}\n");
    git_.commit_all(repo_, "Locales");
    git_.git(repo_, {"push", "--quiet", "origin", "main"});
    base_ = git_.rev(repo_, "HEAD");
    git_.git(repo_, {"checkout", "--quiet", "-b", "later"});
    git_.write(repo_, "locales/en/added.json", "{}\n");
    git_.commit_all(repo_, "Added");
    git_.git(repo_, {"checkout", "--quiet", "main"});
  }
  std::string r() const { return repo_.string(); }

  GitFixture git_;
  fs::path repo_;
  // Full id of main's commit after SetUp. Tests that commit again move main past it.
  std::string base_;
};

// A name has to lead to exactly one commit. "main..later" is a range and "main:locales" names a
// tree, so git finds valid objects there, yet the answer is the same as for "nope".
TEST_F(RevisionsRepo, ResolvesCommitsOnly) {
  EXPECT_EQ(git_rev_parse(r(), "main").value(), base_);
  EXPECT_EQ(git_rev_parse(r(), "origin/main").value(), base_);
  for (const char* ref : {"nope", "main..later", "--all", "-x", "main:locales", "HEAD:README.md"}) {
    auto got = git_rev_parse(r(), ref);
    // The streamed `*got` is evaluated only when the assertion fails, which is exactly when a
    // value exists.
    ASSERT_FALSE(got.has_value()) << ref << " answered " << *got;
    EXPECT_EQ(got.error(), kRefNotFound) << ref;
  }
  // A plain folder in the fixture's root, with no repository in it, to get git's own message
  // rather than a scripted one.
  fs::path plain = git_.root() / "plain";
  fs::create_directories(plain);
  EXPECT_EQ(git_rev_parse(plain.string(), "main").error(),
            AppError::unexpected("not a git repository"));
}

// A short name must not fall back to the remote branch of the same name: "main" is unknown here
// although "origin/main" resolves. HEAD is detached first because git refuses to delete the branch
// that is checked out.
TEST_F(RevisionsRepo, RevParseOfALocalNameTheCloneLacks) {
  fs::path clone = git_.clone(git_.root() / "app.git", "clone");
  git_.git(clone, {"checkout", "--quiet", "--detach"});
  git_.git(clone, {"branch", "--quiet", "-D", "main"});
  EXPECT_EQ(git_rev_parse(clone.string(), "main").error(), kRefNotFound);
  EXPECT_EQ(git_rev_parse(clone.string(), "origin/main").value(), base_);
}

// By default git prints non-ASCII names quoted with octal escapes; the -z output gives the raw
// UTF-8 bytes expected here. Entries come in git's tree order, "en" before "fr".
TEST_F(RevisionsRepo, ListsLocaleFilesIncludingNonAsciiNames) {
  const std::vector<ListedLocaleFile> want = {{"en", "common", "locales/en/common.json"},
                                              {"fr", "g\xC3\xA9n\xC3\xA9ral", "locales/fr/g\xC3\xA9n\xC3\xA9ral.json"}};
  EXPECT_EQ(list_locale_files_at_ref(r(), "main", "locales").value(), want);
  EXPECT_EQ(list_locale_files_at_ref(r(), "main", "locales/").value(), want);
  // A folder absent from the tree is an empty listing, not an error; an unknown ref is.
  EXPECT_EQ(list_locale_files_at_ref(r(), "main", "missing").value(), std::vector<ListedLocaleFile>{});
  EXPECT_EQ(list_locale_files_at_ref(r(), "nope", "locales").error(), kRefNotFound);
}

TEST_F(RevisionsRepo, ReadsFilesAtARef) {
  EXPECT_EQ(read_locale_at_ref(r(), "locales", "locales/./en/common.json", "main").value(),
            std::optional<std::string>("{\"a\": \"A\"}\n"));
  EXPECT_EQ(read_locale_at_ref(r(), "locales", "locales/fr/g\xC3\xA9n\xC3\xA9ral.json", "main").value(),
            std::optional<std::string>("{}\n"));
  // Added after the ref: absent there, whether or not it is on disk.
  EXPECT_EQ(read_locale_at_ref(r(), "locales", "locales/en/added.json", "main").value(),
            std::nullopt);
  git_.write(repo_, "locales/en/on-disk.json", "{}\n");
  EXPECT_EQ(read_locale_at_ref(r(), "locales", "locales/en/on-disk.json", "main").value(),
            std::nullopt);
  EXPECT_EQ(read_locale_at_ref(r(), "locales", "locales/en/common.json", "nope").error(),
            kRefNotFound);
  EXPECT_EQ(read_locale_at_ref(r(), "locales", "locales/../secrets.json", "main").error(),
            AppError::io("locales/../secrets.json", "file_path must live under locales_dir `locales`"));
}

// Shows that a read returns the text an editor would see, not the stored blob, and how it behaves
// as the filter driver is taken apart step by step.
TEST_F(RevisionsRepo, FilesUnderAFilterAreReadAsCheckedOut) {
  // A stand-in for Git LFS: the repository stores "pointer …", checkout writes the text back.
  git_.write(repo_, ".gitattributes", "locales/de/*.json filter=pointer\n");
  // Both commands must be configured before the commit, since the clean command runs when the file
  // is added and puts "pointer " in front of the stored line.
  git_.git(repo_, {"config", "filter.pointer.clean", "sed 's/^/pointer /'"});
  git_.git(repo_, {"config", "filter.pointer.smudge", "sed 's/^pointer //'"});
  git_.write(repo_, "locales/de/common.json", "{\"a\": \"B\"}\n");
  git_.commit_all(repo_, "german behind a filter");
  // Proves that the blob really differs from the working file. Without this, the next read could
  // pass with no smudge having run.
  ASSERT_EQ(git_.git(repo_, {"cat-file", "blob", "HEAD:locales/de/common.json"}), "pointer {\"a\": \"B\"}\n");
  EXPECT_EQ(read_locale_at_ref(r(), "locales", "locales/de/common.json", "HEAD").value(),
            std::optional<std::string>("{\"a\": \"B\"}\n"));
  // Files without the filter read as before.
  EXPECT_EQ(read_locale_at_ref(r(), "locales", "locales/en/common.json", "HEAD").value(),
            std::optional<std::string>("{\"a\": \"A\"}\n"));

  // Without a smudge command, or with no driver defined at all, git passes the blob through, on
  // checkout too: the stored bytes are what the working tree holds.
  const struct {
    const char* name;
    std::vector<std::vector<std::string>> config;
  } pass_through[] = {
      {"clean only", {{"--unset", "filter.pointer.smudge"}}},
      {"no driver defined", {{"--remove-section", "filter.pointer"}}},
  };
  // Each row breaks the driver, reads, then restores it. The restore matters for the second row,
  // since --remove-section fails when there is no such section.
  for (const auto& c : pass_through) {
    for (const auto& args : c.config) {
      std::vector<std::string> config = {"config"};
      config.insert(config.end(), args.begin(), args.end());
      git_.git(repo_, config);
    }
    auto read = read_locale_at_ref(r(), "locales", "locales/de/common.json", "HEAD");
    ASSERT_TRUE(read.has_value()) << c.name << ": " << to_json(read.error()).dump();
    EXPECT_EQ(*read, std::optional<std::string>("pointer {\"a\": \"B\"}\n")) << c.name;
    git_.git(repo_, {"config", "filter.pointer.clean", "sed 's/^/pointer /'"});
    git_.git(repo_, {"config", "filter.pointer.smudge", "sed 's/^pointer //'"});
  }
  // Confirms that the driver works again, so the failure below comes from the missing program and
  // not from leftovers of the loop.
  EXPECT_EQ(read_locale_at_ref(r(), "locales", "locales/de/common.json", "HEAD").value(),
            std::optional<std::string>("{\"a\": \"B\"}\n"));
  // A required filter whose program is missing fails with git's reason.
  git_.git(repo_, {"config", "filter.pointer.smudge", "tolvane-no-such-filter"});
  // Without `required`, git treats a failing filter as a pass-through and the read would succeed
  // with the stored bytes.
  git_.git(repo_, {"config", "filter.pointer.required", "true"});
  auto failed = read_locale_at_ref(r(), "locales", "locales/de/common.json", "HEAD");
  ASSERT_FALSE(failed.has_value());
  // Null when the error is of another kind, so it is checked before use. Only the start of the
  // message is compared, because the rest is the reason reported for the failed command.
  const auto* message = failed.error().as<AppError::Unexpected>();
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(message->message.starts_with("`locales/de/common.json` is stored through git's `pointer` filter, which failed: "))
      << message->message;
}

/// The system's processes, counting the git runs.
class CountingProcess : public process::Process {
 public:
  process::RunResult run_with(const std::string& program, const std::vector<std::string>& args,
                              const std::optional<std::filesystem::path>& cwd,
                              const process::RunOptions& options) const override {
    // Counted before the call, so a run that fails counts as well.
    ++runs;
    return system_.run_with(program, args, cwd, options);
  }
  // Mutable because `run_with` is const in the interface.
  mutable int runs = 0;

 private:
  process::SystemProcess system_;
};

// The batched read is compared path by path with the single one, over files that differ in stored
// form, conversion and name. A fault in framing would shift texts to the wrong path, so the
// contents are chosen to be distinguishable.
TEST_F(RevisionsRepo, ReadsManyFilesAsEachAloneInAFixedNumberOfGitRuns) {
  // Shapes the batched read must frame and convert as the single read does.
  git_.write(repo_, ".gitattributes", "locales/crlf/*.json text eol=crlf\nlocales/de/*.json filter=pointer\n");
  git_.git(repo_, {"config", "filter.pointer.clean", "sed 's/^/pointer /'"});
  git_.git(repo_, {"config", "filter.pointer.smudge", "sed 's/^pointer //'"});
  git_.write(repo_, "locales/crlf/a.json", "{\"a\": \"line\"}\n");
  git_.write(repo_, "locales/sp ace/a b.json", "{\"s\": \"with spaces\"}\n");
  git_.write(repo_, "locales/bin/bad.json", "{\"x\": \"\xFF\xFE\"}\n");
  git_.write(repo_, "locales/empty/e.json", "");
  git_.write(repo_, "locales/de/common.json", "{\"a\": \"B\"}\n");
  // Each file holds its own number, which reveals a text that landed in a neighbour's slot.
  for (int i = 0; i < 40; ++i) git_.write(repo_, "locales/many/f" + std::to_string(i) + ".json", "{\"n\": " + std::to_string(i) + "}\n");
  git_.commit_all(repo_, "shapes");

  // Index 7 exists only on "later" and is absent at HEAD. Index 8 normalizes to the same file as
  // index 5, so one object is asked for twice and both slots must be filled.
  std::vector<std::string> paths = {"locales/crlf/a.json", "locales/sp ace/a b.json", "locales/bin/bad.json",
                                    "locales/empty/e.json", "locales/de/common.json", "locales/en/common.json",
                                    "locales/fr/g\xC3\xA9n\xC3\xA9ral.json", "locales/en/added.json", "locales/./en/common.json"};
  for (int i = 0; i < 40; ++i) paths.push_back("locales/many/f" + std::to_string(i) + ".json");
  CountingProcess counting;
  auto all = read_locales_at_ref_with(counting, r(), "locales", paths, "HEAD");
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), paths.size());
  // A tree listing and one batch, with a filter driver, eol conversion and undecodable bytes among them.
  EXPECT_EQ(counting.runs, 2);
  // The result keeps the order of the request, so the same index serves both sides.
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ((*all)[i], read_locale_at_ref(r(), "locales", paths[i], "HEAD").value()) << paths[i];
  }
  EXPECT_EQ((*all)[0], std::optional<std::string>("{\"a\": \"line\"}\r\n"));
  // An absent file keeps its slot as none; dropping it would move the texts after it.
  EXPECT_EQ((*all)[7], std::nullopt);

  // Two runs (tree, contents), for 2 files as for 40.
  for (size_t count : {size_t{2}, size_t{40}}) {
    std::vector<std::string> some;
    for (size_t i = 0; i < count; ++i) some.push_back("locales/many/f" + std::to_string(i) + ".json");
    CountingProcess few;
    auto got = read_locales_at_ref_with(few, r(), "locales", some, "HEAD");
    ASSERT_TRUE(got.has_value());
    // The last slot is the one a framing slip would hit: number 1 for two files, 39 for forty.
    EXPECT_EQ((*got)[count - 1], std::optional<std::string>("{\"n\": " + std::to_string(count - 1) + "}\n"));
    EXPECT_EQ(few.runs, 2) << count << " files";
  }

  // Errors as the single read gives them, before git runs for a bad path.
  CountingProcess refused;
  // The good first path does not help: the paths are checked before anything is read, and one bad
  // path fails the request as a whole.
  EXPECT_EQ(read_locales_at_ref_with(refused, r(), "locales", {"locales/en/common.json", "locales/../x.json"}, "HEAD").error(),
            AppError::io("locales/../x.json", "file_path must live under locales_dir `locales`"));
  EXPECT_EQ(refused.runs, 0);
  EXPECT_EQ(read_locales_at_ref(r(), "locales", {"locales/en/common.json"}, "nope").error(), kRefNotFound);
  // Nothing asked gives an empty list rather than an error.
  EXPECT_EQ(read_locales_at_ref(r(), "locales", {}, "HEAD").value(), std::vector<std::optional<std::string>>{});
  // A filter without smudge passes the stored blob through, as git does; both reads agree.
  git_.git(repo_, {"config", "--unset", "filter.pointer.smudge"});
  auto passed = read_locales_at_ref(r(), "locales", {"locales/en/common.json", "locales/de/common.json"}, "HEAD");
  ASSERT_TRUE(passed.has_value()) << to_json(passed.error()).dump();
  EXPECT_EQ((*passed)[1], read_locale_at_ref(r(), "locales", "locales/de/common.json", "HEAD").value());
  EXPECT_EQ((*passed)[1], std::optional<std::string>("pointer {\"a\": \"B\"}\n"));
}

/// The bytes of `text` (ASCII) in UTF-16LE after a byte order mark.
std::string utf16le_with_bom(std::string_view text) {
  // Little-endian order puts the low byte first: "{" becomes 7B 00 after the mark FF FE.
  std::string out = "\xFF\xFE";
  // The inner += returns `out`, so the zero byte lands right after its character. It is appended
  // as a char because an empty C string would add nothing.
  for (char c : text) (out += c) += '\0';
  return out;
}

// Takes git's own checkout as the authority: for each attribute or setting, the batched read, the
// single read and the file git writes must agree. The rows include content that imitates a batch
// header, which must not be mistaken for framing.
TEST(BatchedReadAtRef, GivesWhatCheckoutWritesForEveryAttributeInTwoGitRuns) {
  const std::string lines = "{\n  \"a\": \"A\"\n}\n";
  const std::string crlf = "{\r\n  \"a\": \"A\"\r\n}\r\n";
  const struct {
    const char* name;
    const char* attributes;  // the working tree's .gitattributes
    std::vector<std::vector<std::string>> config;
    // The exact bytes of the blob, committed before any conversion is configured.
    std::string stored;
    // None differs from an empty string: the empty-file row does state its text, "".
    std::optional<std::string> want;  // the text read; none: what checkout writes decides
  } cases[] = {
      {"plain", "", {}, lines, lines},
      {"empty file", "", {}, "", ""},
      {"text eol=crlf", "* text eol=crlf\n", {}, lines, crlf},
      {"text=auto eol=crlf", "*.json text=auto eol=crlf\n", {}, lines, crlf},
      {"core.autocrlf", "", {{"core.autocrlf", "true"}}, lines, crlf},
      {"core.eol with text", "* text\n", {{"core.eol", "crlf"}}, lines, crlf},
      {"-text under core.autocrlf", "*.json -text\n", {{"core.autocrlf", "true"}}, lines, lines},
      {"eol=crlf over a stored CRLF, a lone CR and no last line feed", "* text eol=crlf\n", {}, "a\r\nb\nc\rd", std::nullopt},
      {"ident", "*.json ident\n", {}, "{\"v\": \"$Id$\"}\n", std::nullopt},
      {"working-tree-encoding", "*.json working-tree-encoding=UTF-16LE-BOM\n", {}, lines, utf8::decode_lossy(utf16le_with_bom(lines))},
      {"a U+FFFD in the text", "", {}, "{\"a\": \"x\xEF\xBF\xBDy\"}\n", "{\"a\": \"x\xEF\xBF\xBDy\"}\n"},
      {"a U+FFFD under eol=crlf", "* text eol=crlf\n", {}, "{\"a\": \"\xEF\xBF\xBD\"}\n", "{\"a\": \"\xEF\xBF\xBD\"}\r\n"},
      {"bytes that are not UTF-8", "", {}, "{\"a\": \"\xFF\xFE\"}\n", "{\"a\": \"\xEF\xBF\xBD\xEF\xBF\xBD\"}\n"},
      {"a filter driver's smudge", "*.json filter=up\n", {{"filter.up.smudge", "tr a-z A-Z"}, {"filter.up.clean", "cat"}}, "{\"a\": \"b\"}\n", "{\"A\": \"B\"}\n"},
      {"a text shaped like git's batch output", "", {}, "abc blob 3\nxyz\n\n", "abc blob 3\nxyz\n\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    GitFixture git;
    const fs::path repo = git.make_repo("attr" + std::to_string(++n));
    const std::string file = "locales/de/a.json";
    // The commit comes before the settings and attributes. Otherwise git would convert the content
    // on the way in, for example turning a stored CRLF into LF, and the blob would no longer hold
    // `stored`.
    git.write(repo, file, c.stored);
    git.write(repo, "locales/en/a.json", "{\"a\": \"A\"}\n");
    git.commit_all(repo, "stored as is");
    for (const auto& setting : c.config) git.git(repo, {"config", setting[0], setting[1]});
    // Written but not committed, so the conversions below come from the attributes in the working
    // tree.
    git.write(repo, ".gitattributes", c.attributes);

    CountingProcess counting;
    // The neighbour after the tested file shows where its text ends. Conversion changes lengths,
    // since the 15 stored bytes of `lines` become 18 with CRLF, and a reader that counted by
    // stored size would start the next text too early. The third path is absent and must not
    // disturb the other two.
    auto batched = read_locales_at_ref_with(counting, repo.string(), "locales", {file, "locales/en/a.json", "locales/fr/a.json"}, "HEAD");
    ASSERT_TRUE(batched.has_value()) << c.name << ": " << to_json(batched.error()).dump();
    EXPECT_EQ(counting.runs, 2) << c.name;
    EXPECT_EQ((*batched)[0], read_locale_at_ref(repo.string(), "locales", file, "HEAD").value()) << c.name;
    EXPECT_EQ((*batched)[1], read_locale_at_ref(repo.string(), "locales", "locales/en/a.json", "HEAD").value()) << c.name;
    EXPECT_EQ((*batched)[2], std::nullopt) << c.name;
    // What checkout writes into the working tree, read as the working tree's reader reads text.
    fs::remove(repo / file);
    // The file has to be gone by now: git skips a working file whose stat data still match the
    // index, and it would keep the unconverted bytes.
    git.git(repo, {"checkout", "HEAD", "--", file});
    // Binary mode keeps the line endings as git wrote them.
    std::ifstream in(repo / file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The bytes go through the same lossy decoding as the read, so invalid UTF-8 compares equal as
    // U+FFFD.
    EXPECT_EQ((*batched)[0], std::optional<std::string>(utf8::decode_lossy(written))) << c.name;
    // Where a row states a text, it guards against the reads and the checkout agreeing on
    // something unintended, such as an attribute that never took effect.
    if (c.want) {
      EXPECT_EQ((*batched)[0], c.want) << c.name;
    }
  }
}

// The failing file sits between two good ones, so the batch stops midway. The error still has to
// name the file that caused it, in the same words as the single read.
TEST(BatchedReadAtRef, AFilterThatFailsNamesTheFileAsTheSingleReadDoes) {
  GitFixture git;
  const fs::path repo = git.make_repo("failing");
  for (const char* language : {"de", "en", "fr"}) git.write(repo, std::string("locales/") + language + "/a.json", "{}\n");
  git.commit_all(repo, "files");
  git.write(repo, ".gitattributes", "locales/en/*.json filter=gone\n");
  git.git(repo, {"config", "filter.gone.smudge", "tolvane-no-such-filter"});
  // Makes the missing program fatal; otherwise git would pass the blob through and nothing would
  // fail.
  git.git(repo, {"config", "filter.gone.required", "true"});
  CountingProcess counting;
  auto batched = read_locales_at_ref_with(counting, repo.string(), "locales", {"locales/de/a.json", "locales/en/a.json", "locales/fr/a.json"}, "HEAD");
  ASSERT_FALSE(batched.has_value());
  EXPECT_EQ(batched.error(), read_locale_at_ref(repo.string(), "locales", "locales/en/a.json", "HEAD").error());
  // The batch, then the file before the failing one and the failing one alone, and its attribute check.
  EXPECT_LE(counting.runs, 5);

  // Once the filter is defined, the same read goes through.
  git.git(repo, {"config", "filter.gone.smudge", "cat"});
  auto mended = read_locales_at_ref(repo.string(), "locales", {"locales/de/a.json", "locales/en/a.json", "locales/fr/a.json"}, "HEAD");
  ASSERT_TRUE(mended.has_value()) << to_json(mended.error()).dump();
  EXPECT_EQ((*mended)[1], std::optional<std::string>("{}\n"));
}

// Branch names that are awkward as command-line operands exist on the remote only. By its bare
// name such a branch is unknown locally, and none of the operations may act on it in another way.
TEST_F(RevisionsRepo, HostileNamesAnswerRefNotFoundOrACommit) {
  fs::path origin = git_.root() / "app.git";
  git_.add_hostile_branches(origin);
  // Fetching creates remote-tracking names but no local branches, which is why the bare names stay
  // unresolved.
  git_.git(repo_, {"fetch", "--quiet", "origin"});
  for (const std::string& name : GitFixture::hostile_branch_names()) {
    auto local = git_rev_parse(r(), name);
    // The one exception, because HEAD resolves in any repository to the checked-out commit, here
    // main's.
    if (name == "HEAD") {
      EXPECT_EQ(local.value(), base_);
    } else {
      EXPECT_EQ(local.error(), kRefNotFound) << name;
      EXPECT_EQ(list_locale_files_at_ref(r(), name, "locales").error(), kRefNotFound) << name;
      EXPECT_EQ(read_locale_at_ref(r(), "locales", "locales/en/common.json", name).error(),
                kRefNotFound)
          << name;
    }
    // Through the remote-tracking name the branch is an ordinary commit.
    if (name != "HEAD") {
      // The "origin/" in front also means that the operand no longer begins with whatever the
      // branch name begins with.
      EXPECT_EQ(git_rev_parse(r(), "origin/" + name).value(), base_) << name;
    }
  }
  // Checked last, after the names have gone through the lookup, the listing and the read, for both
  // the repository and its origin.
  EXPECT_FALSE(GitFixture::pwned({repo_, origin}));
}

// Over the bulk path the texts travel as a frame: raw bytes, a file absent at the revision as null.
TEST(LocaleTextsAtRefForms, TheFrameCarriesTheTextsRawAndTheJsonTheSameTextsEscaped) {
  // Covers the three forms a slot can take: text with a two-byte character, absent, and present
  // but empty.
  const LocaleTextsAtRef texts(std::vector<std::optional<std::string>>{"{\"a\": \"\xC3\xA4\"}\n", std::nullopt, ""});
  // The pairs are start and end offsets into the bytes after the index, not offset and length: the
  // first text is 12 bytes, "ä" taking two, and the empty one is [12,12]. The absent file has null
  // instead of a range, which keeps it apart from the empty one.
  const std::string index = R"({"texts":["contents"],"items":[{"contents":[0,12]},{"contents":null},{"contents":[12,12]}]})";
  // Ties the index to the length written by hand in the next check, 0x5B or 91 bytes. A change to
  // the index text must change both.
  ASSERT_EQ(index.size(), 0x5Bu);
  // The frame is a four-byte length of the index, low byte first, then the index, then the texts
  // end to end. The explicit size 4 keeps the zero bytes, which would otherwise end the string
  // after the first byte.
  EXPECT_EQ(to_frame(texts), std::string("\x5B\x00\x00\x00", 4) + index + "{\"a\": \"\xC3\xA4\"}\n");
  nlohmann::ordered_json json = texts;
  // Quotes and the line feed are escaped, while the UTF-8 bytes of "ä" pass unchanged. Null and ""
  // again stay distinct.
  EXPECT_EQ(json.dump(), "[\"{\\\"a\\\": \\\"\xC3\xA4\\\"}\\n\",null,\"\"]");
}

}  // namespace
}  // namespace tolvane_lib::git_show
