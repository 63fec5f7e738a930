/*
 * Checks the status reader at three levels: the parser and JSON writer on literal text, the
 * command call through a fake process, and the whole path against real repositories built by a
 * fixture. Expected values come from make, and WorkingTreeStatus's own equality compares every
 * field at once. The fake process must be given its answer before git_status_with is called, and
 * its recorded calls are inspected afterwards. The repository tests go through status_of, except
 * those that expect an error and call git_status directly.
 */
#include "git/git_status.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_process.h"
#include "support/git_fixture.h"
#include "git/git_runner.h"

namespace tolvane_lib::git_status {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::FakeProcess;
using tolvane_tests::GitFixture;
using namespace std::string_literals;

// Derives is_dirty from the counts, so an expectation cannot contradict itself, and comparing with
// it also checks the flag the parser computed.
WorkingTreeStatus make(std::optional<std::string> branch, uint32_t untracked, uint32_t modified,
                       uint32_t staged, uint32_t conflicted) {
  WorkingTreeStatus s;
  s.current_branch = std::move(branch);
  s.untracked_count = untracked;
  s.modified_count = modified;
  s.staged_count = staged;
  s.conflicted_count = conflicted;
  s.is_dirty = untracked + modified + staged + conflicted > 0;
  return s;
}

// Gives failure messages a readable form; the conversion to ordered_json goes through the to_json
// under test.
std::string describe(const WorkingTreeStatus& s) {
  nlohmann::ordered_json j = s;
  return j.dump();
}

// The s suffix builds the string from the literal's full length. Built from a plain char pointer,
// it would stop at the first embedded NUL and lose the branch line.
const std::string kHeader = "# branch.oid 0123abcd\0# branch.head main\0"s;

// The text is a std::string because it holds embedded NULs, while the name is only printed and can
// stay a plain pointer.
struct ParseCase {
  const char* name;
  std::string text;
  WorkingTreeStatus want;
};

// Each row isolates one parsing rule. In the "2 RM" row, R adds one staged and M one modified, and
// the following "? old" is consumed as the previous path, so untracked stays 0.
TEST(ParseGitStatus, CountsRecords) {
  // An octal escape takes up to three digits, so a NUL before the digit 1 needs care. Some rows
  // split the literal there, since escapes are resolved before adjacent literals are joined. The
  // short-record row writes "1\0001 M", which is "1", a NUL, then "1 M"; both records are under
  // four bytes and count nothing.
  const ParseCase cases[] = {
      {"empty output", "", make(std::nullopt, 0, 0, 0, 0)},
      {"clean tree on main",
       kHeader + "# branch.upstream origin/main\0# branch.ab +0 -0\0"s,
       make("main", 0, 0, 0, 0)},
      {"detached head", "# branch.oid 0123abcd\0# branch.head (detached)\0"s,
       make(std::nullopt, 0, 0, 0, 0)},
      {"no branch line", "# branch.oid 0123abcd\0"s, make(std::nullopt, 0, 0, 0, 0)},
      {"branch name trimmed", "# branch.head \t feature/x  \0"s, make("feature/x", 0, 0, 0, 0)},
      {"empty branch name", "# branch.head \0"s, make("", 0, 0, 0, 0)},
      {"header without the space is not a branch line", "# branch.head\0"s,
       make(std::nullopt, 0, 0, 0, 0)},
      {"later branch line wins", "# branch.head one\0# branch.head two\0"s,
       make("two", 0, 0, 0, 0)},
      {"detached after a branch", "# branch.head one\0# branch.head (detached)\0"s,
       make(std::nullopt, 0, 0, 0, 0)},
      {"staged then edited counts twice",
       kHeader + "1 MM N... 100644 100644 100644 aaa bbb f.txt\0"s, make("main", 0, 1, 1, 0)},
      {"modified, added and deleted",
       kHeader +
           "1 .M N... 100644 100644 100644 aaa aaa a.txt\0"
           "1 A. N... 000000 100644 100644 000 bbb b.txt\0"
           "1 D. N... 100644 000000 000000 ccc 000 c.txt\0"s,
       make("main", 0, 1, 2, 0)},
      {"rename skips the previous path that looks like a conflict",
       kHeader + "2 R. N... 100644 100644 100644 aaa aaa R100 new.txt\0u-old.txt\0"s,
       make("main", 0, 0, 1, 0)},
      {"rename skips the previous path that looks like a change",
       kHeader + "2 R. N... 100644 100644 100644 aaa aaa R100 new.txt\0"s +
           "1 MM N... 100644 100644 100644 aaa bbb old.txt\0"s,
       make("main", 0, 0, 1, 0)},
      {"rename skips the previous path that looks untracked",
       kHeader + "2 RM N... 100644 100644 100644 aaa aaa R90 new.txt\0? old\0"s,
       make("main", 0, 1, 1, 0)},
      {"rename consumes an empty previous path, not the record after it",
       kHeader + "2 R. N... 100644 100644 100644 aaa aaa R100 new.txt\0\0? real\0"s,
       make("main", 1, 0, 1, 0)},
      {"rename at the very end", kHeader + "2 R. N... 100644 100644 100644 a a R100 n\0"s,
       make("main", 0, 0, 1, 0)},
      {"submodule pointer drift is not counted",
       kHeader + "1 .M SC.. 160000 160000 160000 aaa aaa lib\0"s, make("main", 0, 0, 0, 0)},
      {"staged submodule pointer drift is not counted",
       kHeader + "1 M. SC.. 160000 160000 160000 aaa bbb lib\0"s, make("main", 0, 0, 0, 0)},
      {"renamed submodule with drift still consumes its previous path",
       kHeader + "2 R. SC.. 160000 160000 160000 a a R100 lib2\0u lib\0"s,
       make("main", 0, 0, 0, 0)},
      {"submodule with modified content counts",
       kHeader + "1 .M S.M. 160000 160000 160000 aaa aaa lib\0"s, make("main", 0, 1, 0, 0)},
      {"submodule with untracked content counts",
       kHeader + "1 .M S..U 160000 160000 160000 aaa aaa lib\0"s, make("main", 0, 1, 0, 0)},
      {"untracked, conflicted and ignored",
       kHeader + "? a.txt\0? dir/\0u UU N... 100644 100644 100644 100644 a b c m.txt\0! out.log\0"s,
       make("main", 2, 0, 0, 1)},
      {"short records count as unchanged", kHeader + "1\0001 M\0"s, make("main", 0, 0, 0, 0)},
      {"four-byte record is read", "1 MA\0"s, make(std::nullopt, 0, 1, 1, 0)},
      {"unknown records are skipped", kHeader + "x what\0# other header\0"s,
       make("main", 0, 0, 0, 0)},
      {"last record without a trailing NUL", "? a\0? b"s, make(std::nullopt, 2, 0, 0, 0)},
      {"path with spaces and a trailing NUL run", "1 .M N... 1 1 1 a a my file.txt\0\0\0"s,
       make(std::nullopt, 0, 1, 0, 0)},
  };
  for (const ParseCase& c : cases) {
    WorkingTreeStatus got = parse_git_status(c.text);
    // A non-fatal check, so the remaining rows still run after a mismatch, and the row's name
    // tells which one failed.
    EXPECT_EQ(got, c.want) << c.name << ": got " << describe(got);
  }
}

// The false rows each break one condition: "SC." and "SC..X" have the wrong length, "S.M." and
// "SC.U" have a flag where a dot is required, "N..." does not start with S, and "1 .M" has no
// second space.
TEST(ParseGitStatus, SubmodulePointerDrift) {
  const struct {
    const char* record;
    bool want;
  } cases[] = {
      {"1 .M SC.. 160000 160000 160000 a a lib", true},
      {"1 .M S... 160000 160000 160000 a a lib", true},  // the commit flag is not looked at
      {"1 .M SC..", true},
      {"2 R. SC.. 160000 160000 160000 a a R100 lib", true},
      {"1 .M S.M. 160000 160000 160000 a a lib", false},
      {"1 .M SC.U 160000 160000 160000 a a lib", false},
      {"1 .M N... 100644 100644 100644 a a f", false},
      {"1 .M SC. 160000", false},
      {"1 .M SC..X 160000", false},
      {"1 .M", false},
      {"1", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_submodule_pointer_drift(c.record), c.want) << c.record;
  }
}

// Compares the dumped text rather than JSON objects, so a change in field order fails as well as a
// wrong value. The first case also shows that a missing branch is written as null instead of being
// left out.
TEST(GitStatusJson, FieldsInDeclaredOrder) {
  nlohmann::ordered_json dirty = make(std::nullopt, 2, 1, 3, 1);
  EXPECT_EQ(dirty.dump(),
            R"({"currentBranch":null,"isDirty":true,"untrackedCount":2,"modifiedCount":1,)"
            R"("stagedCount":3,"conflictedCount":1})");
  nlohmann::ordered_json clean = make("main", 0, 0, 0, 0);
  EXPECT_EQ(clean.dump(),
            R"({"currentBranch":"main","isDirty":false,"untrackedCount":0,"modifiedCount":0,)"
            R"("stagedCount":0,"conflictedCount":0})");
}

// "-C" and its path come before "status" because git accepts that option only ahead of the
// subcommand.
const std::vector<std::string> kStatusArgs = {"-C",  "/repos/acme/app", "status",
                                              "--porcelain=v2", "--branch", "-z"};

// The fake answers one exact command line, and the recorded call then shows how git was started,
// not just what was parsed.
TEST(GitStatusWith, RunsGitWithTheRepositoryFirst) {
  FakeProcess process;
  process.answer("git -C /repos/acme/app status --porcelain=v2 --branch -z",
                 "# branch.head dev\0? x\0"s);
  auto got = git_status_with(process, "/repos/acme/app");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, make("dev", 1, 0, 0, 0));
  // Fatal, because the lines below index the first call and would read past the end if none was
  // made.
  ASSERT_EQ(process.calls().size(), 1u);
  EXPECT_EQ(process.calls()[0].program, "git");
  EXPECT_EQ(process.calls()[0].args, kStatusArgs);
  // The repository is passed through "-C", so no working directory is set for the process.
  EXPECT_FALSE(process.calls()[0].cwd.has_value());
  std::vector<process::EnvChange> env = git_runner::git_environment();
  // Vector equality depends on order, so the ceiling entry must come after the common git
  // environment.
  env.push_back(git_runner::ceiling_for("/repos/acme/app"));
  EXPECT_EQ(process.calls()[0].env, env);
  EXPECT_TRUE(process.calls()[0].new_session);
}

// The fake is keyed by the full line including "-C", while the expected errors carry the command
// without it. In the second row trailing spaces and the "hint:" line are dropped, leaving
// "warning: x\nfatal: bad thing". The signal row supplies a valid branch line on stdout and still
// expects an error, since its code is -1.
TEST(GitStatusWith, Failures) {
  const std::string line = "git -C /repos/acme/app status --porcelain=v2 --branch -z";
  const struct {
    const char* name;
    std::function<void(FakeProcess&)> setup;
    AppError want;
  } cases[] = {
      {"git cannot be started", [&](FakeProcess& p) { p.fail_to_start(line); },
       AppError::io("/repos/acme/app", "No such file or directory (os error 2)")},
      {"non-zero exit keeps git's lines without its advice",
       [&](FakeProcess& p) { p.answer(line, "", "warning: x  \nfatal: bad thing  \nhint: more\n", 128); },
       AppError::process("git status --porcelain=v2 --branch -z", 128, "warning: x\nfatal: bad thing")},
      {"CRLF line break is not part of the summary",
       [&](FakeProcess& p) { p.answer(line, "", "error: x\r\nmore", 1); },
       AppError::process("git status --porcelain=v2 --branch -z", 1, "error: x\nmore")},
      {"ended by a signal",
       [&](FakeProcess& p) { p.answer(line, "# branch.head main\0"s, "", -1); },
       AppError::process("git status --porcelain=v2 --branch -z", -1, "")},
  };
  for (const auto& c : cases) {
    // A new fake for each row, so an answer set up by one case cannot serve the next.
    FakeProcess process;
    c.setup(process);
    auto got = git_status_with(process, "/repos/acme/app");
    // Fatal because the next line reads the error, which exists only when the call failed.
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.want) << c.name << ": " << to_json(got.error()).dump();
  }
}

/// git_status of the real repository `repo`, failing the test on an error.
WorkingTreeStatus status_of(const fs::path& repo) {
  auto got = git_status(repo.string());
  // EXPECT rather than ASSERT, since googletest's fatal checks return without a value and so
  // cannot be used in a function that returns one.
  EXPECT_TRUE(got.has_value()) << (got ? "" : to_json(got.error()).dump());
  // After an error the caller gets a default status with no branch, so a comparison with a status
  // on "main" fails too.
  return got ? *got : WorkingTreeStatus{};
}

// Sets the baseline the other repository tests build on: a new fixture repository is clean and on
// main.
TEST(GitStatusRepo, CleanTreeOnMain) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  EXPECT_EQ(status_of(repo), make("main", 0, 0, 0, 0));
}

// The tally is a.txt in both columns, b.txt modified, c.txt and d.txt staged, which gives modified
// 2 and staged 3 from four entries.
TEST(GitStatusRepo, ModifiedAndStaged) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  git.write(repo, "a.txt", "a\n");
  git.write(repo, "b.txt", "b\n");
  git.write(repo, "c.txt", "c\n");
  // The three files must be committed first; otherwise the edit to b.txt would show as an
  // untracked file instead of a modified one.
  git.commit_all(repo, "Add files");

  git.write(repo, "a.txt", "a staged\n");  // staged, then edited again: MM
  git.git(repo, {"add", "a.txt"});
  git.write(repo, "a.txt", "a edited again\n");
  git.write(repo, "b.txt", "b edited\n");  // .M
  git.git(repo, {"rm", "--quiet", "c.txt"});  // D.
  git.write(repo, "d.txt", "d\n");  // A.
  git.git(repo, {"add", "d.txt"});

  EXPECT_EQ(status_of(repo), make("main", 0, 2, 3, 0));
}

// Were previous paths parsed as records, "u-old.txt" would add a conflict, "?-old.txt" an
// untracked entry, and "1 old.txt" one staged and one modified, because its third and fourth bytes
// are "o" and "l".
TEST(GitStatusRepo, RenamesCountOnceAndHideTheirPreviousPath) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  // Previous paths that would read as a conflict, an untracked entry or a change.
  git.write(repo, "u-old.txt", "first file\n");
  git.write(repo, "?-old.txt", "second file, different\n");
  // The contents differ so that git's rename detection can pair each new name with one old path.
  git.write(repo, "1 old.txt", "third file, also different\n");
  git.commit_all(repo, "Add files");
  // git mv updates the index as well as the file, so each rename appears in the staged column
  // only.
  git.git(repo, {"mv", "u-old.txt", "first.txt"});
  git.git(repo, {"mv", "?-old.txt", "second.txt"});
  git.git(repo, {"mv", "1 old.txt", "third.txt"});

  EXPECT_EQ(status_of(repo), make("main", 0, 0, 3, 0));
}

// The command does not ask for ignored files, so build.log produces no record at all.
TEST(GitStatusRepo, UntrackedCountedIgnoredNot) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  git.write(repo, ".gitignore", "*.log\n");
  // Committing .gitignore keeps it from being counted as a third untracked file.
  git.commit_all(repo, "Ignore logs");
  git.write(repo, "new1.txt", "1\n");
  git.write(repo, "new2.txt", "2\n");
  git.write(repo, "build.log", "ignored\n");

  EXPECT_EQ(status_of(repo), make("main", 2, 0, 0, 0));
}

// Both branches give README.md different text, so the merge leaves it unmerged. Its "u" record
// adds to the conflicted count alone, not to staged or modified.
TEST(GitStatusRepo, ConflictAndUntracked) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  git.git(repo, {"checkout", "--quiet", "-b", "other"});
  git.write(repo, "README.md", "other side\n");
  git.commit_all(repo, "Other");
  git.git(repo, {"checkout", "--quiet", "main"});
  git.write(repo, "README.md", "main side\n");
  git.commit_all(repo, "Main");
  // try_git hands back the exit code, which is needed here because the merge is meant to fail.
  auto merge = git.try_git(repo, {"merge", "--quiet", "other"});
  ASSERT_TRUE(merge.has_value());
  ASSERT_NE(merge->code, 0) << "the merge was expected to conflict";
  // Written after the last commit_all, which would otherwise have committed them.
  git.write(repo, "x.txt", "x\n");
  git.write(repo, "y.txt", "y\n");

  EXPECT_EQ(status_of(repo), make("main", 2, 0, 0, 1));
}

TEST(GitStatusRepo, SubmodulePointerDriftIsClean) {
  GitFixture git;
  git.make_repo("lib");
  fs::path repo = git.make_repo("app");
  git.git(repo, {"submodule", "--quiet", "add", (git.root() / "lib.git").string(), "lib"});
  git.commit_all(repo, "Add lib");
  // Fatal, since the later comparisons mean something only if the committed submodule starts out
  // clean.
  ASSERT_EQ(status_of(repo), make("main", 0, 0, 0, 0));

  // Only the submodule's commit moves: nothing to count.
  fs::path sub = repo / "lib";
  git.write(sub, "more.txt", "more\n");
  git.commit_all(sub, "More");
  // The submodule's new commit is not recorded in the parent, so the entry reads ".M SC.." and is
  // left out of the counts.
  EXPECT_EQ(status_of(repo), make("main", 0, 0, 0, 0));

  // Its tracked content changes: one modified entry.
  git.write(sub, "README.md", "changed\n");
  // The commit has still moved, but the field is now "SCM.". Its third byte is no longer a dot, so
  // the entry counts, and its working-tree column adds one modified.
  EXPECT_EQ(status_of(repo), make("main", 0, 1, 0, 0));
}

// Detaching at the current commit changes no files, so only the branch differs from the baseline:
// git prints "(detached)" and the parser leaves it unset.
TEST(GitStatusRepo, DetachedHead) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  git.git(repo, {"checkout", "--quiet", "--detach"});
  EXPECT_EQ(status_of(repo), make(std::nullopt, 0, 0, 0, 0));
}

// git names the branch even before its first commit. No branch is passed to init, so the expected
// "main" depends on the default branch configured where the fixture runs git.
TEST(GitStatusRepo, UnbornBranch) {
  GitFixture git;
  fs::path repo = git.root() / "fresh";
  // Runs from the fixture root because the repository folder does not exist until init creates it.
  git.git(git.root(), {"init", "--quiet", repo.string()});
  git.write(repo, "a.txt", "a\n");
  EXPECT_EQ(status_of(repo), make("main", 1, 0, 0, 0));
}

// The folder is never created, and the error must carry its path and the system's message, not a
// git exit code.
TEST(GitStatusRepo, MissingFolderIsAnIoErrorWithTheSystemsText) {
  GitFixture git;
  fs::path gone = git.root() / "gone";
  auto got = git_status(gone.string());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), AppError::io(gone.string(), "No such file or directory (os error 2)"));
}

TEST(GitStatusRepo, NotARepositoryFailsWithGitsFirstLine) {
  GitFixture git;
  fs::path plain = git.root() / "plain";
  // The folder has to exist, or the call would end in the io error of the previous test instead of
  // git's own failure.
  fs::create_directories(plain);
  auto got = git_status(plain.string());
  ASSERT_FALSE(got.has_value());
  const AppError::Process* p = got.error().as<AppError::Process>();
  // as yields null when the error is of another kind, so this must stop the test before p is
  // dereferenced.
  ASSERT_NE(p, nullptr) << to_json(got.error()).dump();
  EXPECT_EQ(p->command, "git status --porcelain=v2 --branch -z");
  EXPECT_EQ(p->exit_code, 128);
  // Only the start of the message is compared, which leaves git free to add detail after it.
  EXPECT_TRUE(p->stderr_summary.starts_with("fatal: not a git repository")) << p->stderr_summary;
  EXPECT_EQ(p->stderr_summary.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace tolvane_lib::git_status
