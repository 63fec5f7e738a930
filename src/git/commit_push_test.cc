/*
 * Checks the save steps at two levels. The SaveGit fixture and the last suite run real git in
 * repositories made by GitFixture and read the outcome back with git itself: what a commit holds,
 * where HEAD stands, what origin received. The SaveGitArguments tests give a FakeProcess exact
 * command lines with canned answers, which pins arguments and their order and brings about
 * failures that are hard to get from real git on demand. Many expectations compare a whole error
 * value, so rewording an error in the code under test breaks them.
 */
#include "git/commit_push.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/process.h"
#include "support/fake_process.h"
#include "support/git_fixture.h"

namespace tolvane_lib::commit_push {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::FakeProcess;
using tolvane_tests::GitFixture;

// Shared by the tests that run real git; the tests on a FakeProcess do not touch it.
process::SystemProcess real;

// Strips line feeds and spaces from the end only, so "main\n" compares equal to "main" while
// leading spaces still show up as a difference.
std::string trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// gtest builds a new fixture object for each test, so a hook, branch or config value set in one
// test's repository is not there in the next.
class SaveGit : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = git_.make_repo("app");
    git_.write(repo_, "loc/en/a.json", "{}\n");
    git_.commit_all(repo_, "locales");
    // Origin starts level with the local main. The tests that push, clone origin or start from
    // origin/main build on this.
    git_.git(repo_, {"push", "--quiet", "origin", "main"});
  }
  std::string repo() const { return repo_.string(); }
  /// The paths the last commit changed.
  std::string last_commit_files() {
    // The empty format drops the commit header and message, which leaves just the path lines.
    return trim(git_.git(repo_, {"show", "--name-only", "--format=", "HEAD"}));
  }

  GitFixture git_;
  fs::path repo_;
};

TEST_F(SaveGit, CommitsOnlyTheGivenPaths) {
  git_.write(repo_, "loc/en/a.json", "{\"a\": 1}\n");
  git_.write(repo_, "staged.txt", "x");
  // Staged before the commit, this file would be swept in by a plain `git commit`; naming the
  // paths on the command line keeps it out.
  git_.git(repo_, {"add", "staged.txt"});
  auto result = commit_with(repo(), {"loc/en/a.json"}, "chore(i18n): update en (1 key)", real);
  ASSERT_TRUE(result) << to_json(result.error()).dump();
  EXPECT_EQ(result->branch, "main");
  EXPECT_EQ(result->sha, trim(git_.git(repo_, {"rev-parse", "HEAD"})));
  EXPECT_EQ(last_commit_files(), "loc/en/a.json");
  EXPECT_EQ(trim(git_.git(repo_, {"log", "-1", "--format=%B"})), "chore(i18n): update en (1 key)");
  // Leaving the file out is not enough: it must still be staged afterwards, as the user had it.
  EXPECT_EQ(trim(git_.git(repo_, {"diff", "--cached", "--name-only"})), "staged.txt");
}

TEST_F(SaveGit, AFileNamedLikeAPatternIsTakenLiterally) {
  // Each name is also a pattern (or pathspec magic) that would match loc/en/a.json.
  for (std::string name : {"loc/en/*.json", "loc/en/?.json", "loc/en/[ab].json", ":(glob)loc/en/*.json",
                           ":(icase)loc/en/A.json"}) {
    SCOPED_TRACE(name);
    // The two names that start with a colon are ordinary relative paths too: their first directory
    // is really called ":(glob)loc" or ":(icase)loc".
    git_.write(repo_, name, "{\"n\": \"" + name + "\"}\n");
    // The bait: its text holds the current name, so it differs from the last commit in each pass
    // and a pattern match would pull it in.
    git_.write(repo_, "loc/en/a.json", "{\"changed\": \"" + name + "\"}\n");
    auto result = commit_with(repo(), {name}, "m", real);
    ASSERT_TRUE(result) << to_json(result.error()).dump();
    EXPECT_EQ(trim(git_.git(repo_, {"-c", "core.quotePath=false", "show", "--name-only", "--format=", "HEAD"})), name);
    // A plain diff compares the working tree with the index, so seeing the bait here proves it was
    // neither committed nor staged.
    EXPECT_EQ(trim(git_.git(repo_, {"diff", "--name-only"})), "loc/en/a.json");
  }
}

TEST_F(SaveGit, APreCommitHookSeesTheUsualPathspecs) {
  // A developer's hook that picks the staged locale files by pattern must find them.
  const fs::path seen = git_.root() / "hook-saw.txt";
  const fs::path hook = repo_ / ".git/hooks/pre-commit";
  // The first command starts the file afresh and the next two append. The last one would record a
  // GIT_..._PATHSPECS variable passed down to the hook, which could turn '*.json' into a literal
  // name. The closing `exit 0` is needed because grep returns 1 when it finds nothing, and that
  // status would make git refuse the commit.
  tolvane_tests::write_text(hook, "#!/bin/sh\n"
                                  "git diff --cached --name-only -- '*.json' > '" + seen.string() + "'\n"
                                  "git ls-files -- '*.json' >> '" + seen.string() + "'\n"
                                  "env | grep '^GIT_.*PATHSPECS' >> '" + seen.string() + "'\n"
                                  "exit 0\n");
  // Git skips a hook that is not executable, and then the file read below would not exist.
  fs::permissions(hook, fs::perms::owner_all);
  git_.write(repo_, "loc/en/a.json", "{\"a\": 1}\n");
  auto result = commit_with(repo(), {"loc/en/a.json"}, "m", real);
  ASSERT_TRUE(result) << to_json(result.error()).dump();
  // One line comes from the diff and one from ls-files. A third line would be a pathspec variable
  // in the hook's environment.
  EXPECT_EQ(tolvane_tests::read_text(seen), "loc/en/a.json\nloc/en/a.json\n");
  EXPECT_EQ(last_commit_files(), "loc/en/a.json");
}

TEST_F(SaveGit, NothingToCommitInEveryWording) {
  // git says "nothing to commit, working tree clean", with an untracked file present
  // "nothing added to commit but untracked files present", and with another file changed
  // "no changes added to commit".
  auto clean = commit_with(repo(), {"loc/en/a.json"}, "m", real);
  // The three states build on each other in one repository; loc/en/a.json stays unchanged
  // throughout, so each commit has nothing to take.
  git_.write(repo_, "untracked.txt", "x");
  auto untracked = commit_with(repo(), {"loc/en/a.json"}, "m", real);
  git_.write(repo_, "README.md", "changed by hand\n");
  auto changed = commit_with(repo(), {"loc/en/a.json"}, "m", real);
  for (const auto* result : {&clean, &untracked, &changed}) {
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error(), AppError::unexpected("No changes to commit"));
  }
}

TEST_F(SaveGit, MissingIdentity) {
  // A real change is in place, so the missing author is the one thing that can stop this commit.
  git_.write(repo_, "loc/en/a.json", "{\"a\": 1}\n");
  git_.remove_identity();
  auto result = commit_with(repo(), {"loc/en/a.json"}, "m", real);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AppError::git_identity_missing());
}

TEST_F(SaveGit, CommitOnADetachedHeadHasNoBranch) {
  git_.git(repo_, {"checkout", "--quiet", "--detach"});
  git_.write(repo_, "loc/en/a.json", "{\"a\": 1}\n");
  // On a detached HEAD `git branch --show-current` prints nothing and still exits with 0, so an
  // empty branch is a success and not an error.
  auto result = commit_with(repo(), {"loc/en/a.json"}, "m", real);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->branch, "");
  EXPECT_EQ(result->sha, trim(git_.git(repo_, {"rev-parse", "HEAD"})));
}

// The empty list has to be caught before git runs: `git commit --` with no path after it would
// commit whatever is staged.
TEST(SaveGitArguments, NoFilesRunsNothing) {
  FakeProcess fake;
  auto result = commit_with("/r", {}, "m", fake);
  EXPECT_EQ(result.error(), AppError::unexpected("No changes to commit"));
  EXPECT_TRUE(fake.calls().empty());
}

TEST(SaveGitArguments, ExactCommandLines) {
  FakeProcess fake;
  // The `:(literal)` prefix switches off wildcards for one path at a time, with no environment
  // variable that hooks would inherit. The `--` before the paths ends the options. The push names
  // the full ref on both sides, so a tag called main cannot be meant instead.
  fake.answer("git -C /r add -- :(literal)a.json :(literal)-x.json", "")
      .answer("git -C /r commit -F - -- :(literal)a.json :(literal)-x.json", "")
      .answer("git -C /r rev-parse --verify HEAD", "abc\n")
      .answer("git -C /r branch --show-current", "main\n")
      .answer("git -C /r push -u --no-follow-tags --end-of-options origin refs/heads/main:refs/heads/main", "")
      .answer("git -C /r push --no-follow-tags --end-of-options origin refs/heads/main:refs/heads/main", "");
  EXPECT_EQ(*commit_with("/r", {"a.json", "-x.json"}, "msg", fake), (CommitResult{"abc", "main"}));
  // Call 0 is the add and call 1 the commit. With `-F -` git reads the message from standard
  // input, so its text never appears among the arguments.
  EXPECT_EQ(fake.calls()[1].input, "msg");
  EXPECT_EQ(*push_with("/r", "main", true, fake), (PushResult{"origin", "main"}));
  EXPECT_EQ(*push_with("/r", "main", false, fake), (PushResult{"origin", "main"}));
}

// The commit already exists when the lookup fails, so an error from commit_with does not prove
// that nothing was committed.
TEST(SaveGitArguments, AFailedLookupAfterTheCommitIsAnError) {
  FakeProcess fake;
  fake.answer("git -C /r add -- :(literal)a.json", "")
      .answer("git -C /r commit -F - -- :(literal)a.json", "")
      .answer("git -C /r rev-parse --verify HEAD", "", "fatal: bad revision\n", 128);
  auto result = commit_with("/r", {"a.json"}, "m", fake);
  ASSERT_FALSE(result);
  // The error names a shortened command, without `--verify`, and the final line feed of git's
  // message is gone.
  EXPECT_EQ(result.error(), AppError::process("git rev-parse HEAD", 128, "fatal: bad revision"));
}

// git may refuse an unknown author and end before it reads the message written to it; git var
// then tells which identity is missing, the author's (which the commit checks first) or the
// committer's.
TEST(SaveGitArguments, AMessageGitEndedBeforeReadingIsExplainedByGitVar) {
  const std::string add = "git -C /r add -- :(literal)a.json";
  const std::string commit = "git -C /r commit -F - -- :(literal)a.json";
  const std::string author = "git -C /r var GIT_AUTHOR_IDENT";
  const std::string committer = "git -C /r var GIT_COMMITTER_IDENT";
  const std::string known = "A U Thor <a@example.com> 1700000000 +0000\n";
  const std::string unknown = "*** Please tell me who you are.\n";
  // An empty stderr text means that `git var` knows this identity: it then prints `known` and
  // exits with 0. Any other text goes with empty output and exit code 128.
  struct Case {
    std::string name;
    std::string author_stderr;
    std::string committer_stderr;
    bool identity_missing;
  };
  const Case cases[] = {
      {"no author, a committer from the environment", unknown, "", true},
      {"an empty author name", "fatal: empty ident name (for <>) not allowed\n", "", true},
      {"an author but no committer", "", unknown, true},
      {"both known: the start failure stands", "", "", false},
  };
  for (const Case& c : cases) {
    FakeProcess fake;
    // The broken pipe stands for a git that ended before it took the message, so there is no exit
    // code or stderr from the commit to judge by.
    fake.answer(add, "")
        .fail_to_start(commit, std::errc::broken_pipe)
        .answer(author, c.author_stderr.empty() ? known : "", c.author_stderr,
                c.author_stderr.empty() ? 0 : 128)
        .answer(committer, c.committer_stderr.empty() ? known : "", c.committer_stderr,
                c.committer_stderr.empty() ? 0 : 128);
    auto result = commit_with("/r", {"a.json"}, "m", fake);
    ASSERT_FALSE(result) << c.name;
    if (c.identity_missing) {
      EXPECT_EQ(result.error(), AppError::git_identity_missing()) << c.name;
    } else {
      // When both identities are known, `git var` explains nothing and the original error is kept,
      // with the repository as its path.
      EXPECT_EQ(result.error(), AppError::io("/r", std::make_error_code(std::errc::broken_pipe)));
    }
  }
}

// git pads some messages ("  error: …", a trailing "\r"); the summary is the first line trimmed.
TEST(SaveGitArguments, EveryFailureSummaryIsItsFirstLineTrimmed) {
  // Trimming takes the two leading spaces and the trailing space, tab and carriage return; the
  // hint is a second line and is dropped. What remains is "fatal: it broke".
  const std::string said = "  fatal: it broke \t\r\nhint: more\n";
  const std::string add = "git -C /r add -- :(literal)a.json";
  const std::string commit = "git -C /r commit -F - -- :(literal)a.json";
  const std::string head = "git -C /r rev-parse --verify HEAD";
  const std::string current = "git -C /r branch --show-current";
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, int>> answers;  ///< command line, exit code (1: says `said`)
    bool branch;  ///< create a branch instead of committing
    AppError expected;
  };
  // In the commit cases the steps before the last succeed, so the error must name the last one. In
  // the branch case code 1 from rev-parse only means that no local branch has the name, and the
  // search goes on to origin.
  const std::vector<Case> cases = {
      {"add", {{add, 1}}, false, AppError::process("git add", 1, "fatal: it broke")},
      {"commit", {{add, 0}, {commit, 1}}, false, AppError::process("git commit", 1, "fatal: it broke")},
      {"rev-parse", {{add, 0}, {commit, 0}, {head, 1}}, false,
       AppError::process("git rev-parse HEAD", 1, "fatal: it broke")},
      {"branch --show-current", {{add, 0}, {commit, 0}, {head, 0}, {current, 1}}, false,
       AppError::process("git branch --show-current", 1, "fatal: it broke")},
      {"checkout -b",
       {{"git -C /r rev-parse --verify --quiet --end-of-options refs/heads/t", 1},
        {"git -C /r ls-remote --heads --end-of-options origin refs/heads/t", 0},
        {"git -C /r checkout --no-track -b t --", 1}},
       true, AppError::process("git checkout -b t", 1, "fatal: it broke")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProcess fake;
    for (const auto& [line, code] : c.answers) {
      // A successful step prints "abc", which serves as the commit id for rev-parse. From
      // ls-remote it is a line that does not name refs/heads/t, so the name counts as free and
      // checkout is reached.
      fake.answer(line, code == 0 ? "abc\n" : "", code == 0 ? "" : said, code);
    }
    auto error = c.branch ? create_branch_with("/r", "t", std::nullopt, fake).error()
                          : commit_with("/r", {"a.json"}, "m", fake).error();
    EXPECT_EQ(error, c.expected);
  }
}

// The names cover what git would read as an option, the special name HEAD, the range syntax
// "a..b", a space and the empty string. Each entry point must check for itself, since callers can
// use them separately.
TEST(SaveGitArguments, BadNamesRunNothing) {
  for (std::string name : {"--receive-pack=touch x", "-x", "HEAD", "a..b", "a b", ""}) {
    SCOPED_TRACE(name);
    FakeProcess fake;
    EXPECT_FALSE(push_with("/r", name, true, fake));
    EXPECT_FALSE(create_branch_with("/r", name, std::nullopt, fake));
    EXPECT_FALSE(branch_exists_anywhere("/r", name, fake));
    EXPECT_TRUE(fake.calls().empty());
  }
  FakeProcess fake;
  // The branch name is valid here, so the refusal comes from the base, which checkout could
  // otherwise take for an option.
  EXPECT_FALSE(create_branch_with("/r", "ok", std::string("--orphan"), fake));
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(SaveGit, BranchNamesTakenLocallyOrOnOriginGetASuffix) {
  // This name is taken on origin and has no local branch, while the -2 name below is only local.
  // The search must therefore ask both places for each candidate, and settles on -3.
  git_.git(repo_, {"push", "--quiet", "origin", "main:refs/heads/translations/main"});
  git_.git(repo_, {"branch", "translations/main-2"});
  auto result = create_branch_with(repo(), "translations/main", std::nullopt, real);
  ASSERT_TRUE(result) << to_json(result.error()).dump();
  EXPECT_EQ(*result, (CreateBranchResult{"translations/main-3", true}));
  EXPECT_EQ(trim(git_.git(repo_, {"branch", "--show-current"})), "translations/main-3");
}

TEST_F(SaveGit, AFreeNameIsTakenAsIsAndCarriesTheWrittenFiles) {
  // ls-remote matches a pattern against the trailing parts of a ref, so asking for plain "feature"
  // would also find refs/heads/x/feature and add a needless suffix. Asking for the full ref avoids
  // that.
  git_.git(repo_, {"push", "--quiet", "origin", "main:refs/heads/x/feature"});
  git_.write(repo_, "loc/en/a.json", "{\"a\": 1}\n");
  auto result = create_branch_with(repo(), "feature", std::nullopt, real);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (CreateBranchResult{"feature", false}));
  // The edit made before the switch is still uncommitted on the new branch, ready for the commit
  // step.
  EXPECT_EQ(trim(git_.git(repo_, {"diff", "--name-only"})), "loc/en/a.json");
}

TEST_F(SaveGit, ABranchMadeFromOriginsBranchTracksNothing) {
  // Its upstream is set by the first push; tracking origin/main would make the save count
  // main's commits as its own and compare it with the wrong branch.
  git_.git(repo_, {"config", "branch.autoSetupMerge", "always"});
  auto result = create_branch_with(repo(), "translations/de", std::string("origin/main"), real);
  ASSERT_TRUE(result) << to_json(result.error()).dump();
  EXPECT_EQ(*result, (CreateBranchResult{"translations/de", false}));
  EXPECT_EQ(trim(git_.git(repo_, {"branch", "--show-current"})), "translations/de");
  // Git cannot resolve `@{upstream}` for a branch without one, so a nonzero exit code is the
  // wanted result.
  EXPECT_NE(git_.try_git(repo_, {"rev-parse", "--abbrev-ref", "translations/de@{upstream}"})->code, 0);
}

TEST_F(SaveGit, AllSuffixesTaken) {
  git_.git(repo_, {"branch", "t"});
  // Together with t itself this takes nine names, the whole range that the search tries.
  for (int i = 2; i <= 9; ++i) git_.git(repo_, {"branch", "t-" + std::to_string(i)});
  auto result = create_branch_with(repo(), "t", std::nullopt, real);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            AppError::unexpected("branch `t` and every -2..-9 suffix are taken locally or on "
                                 "origin; delete an old translation branch and retry"));
  // Running out of names must leave HEAD where it was.
  EXPECT_EQ(trim(git_.git(repo_, {"branch", "--show-current"})), "main");
}

TEST_F(SaveGit, AnUnreachableOriginCountsOnlyLocalBranches) {
  // Pushed while origin can still be reached, so the name really is taken there; the false below
  // comes from the failed question, not from a free name.
  git_.git(repo_, {"push", "--quiet", "origin", "main:refs/heads/remote-only"});
  git_.git(repo_, {"remote", "set-url", "origin", (git_.root() / "gone.git").string()});
  EXPECT_FALSE(*branch_exists_anywhere(repo(), "remote-only", real));
  EXPECT_TRUE(*branch_exists_anywhere(repo(), "main", real));
}

TEST_F(SaveGit, PushSetsTheUpstream) {
  git_.git(repo_, {"checkout", "--quiet", "-b", "translations/de"});
  git_.write(repo_, "loc/en/a.json", "{\"a\": 1}\n");
  ASSERT_TRUE(commit_with(repo(), {"loc/en/a.json"}, "m", real));
  auto pushed = push_with(repo(), "translations/de", true, real);
  ASSERT_TRUE(pushed) << to_json(pushed.error()).dump();
  EXPECT_EQ(trim(git_.git(repo_, {"rev-parse", "--abbrev-ref", "translations/de@{upstream}"})),
            "origin/translations/de");
  // app.git is the repository that origin points to. Equal ids show that the commit arrived there,
  // not just that the upstream was configured.
  EXPECT_EQ(git_.git(git_.root() / "app.git", {"rev-parse", "refs/heads/translations/de"}),
            git_.git(repo_, {"rev-parse", "HEAD"}));
}

TEST_F(SaveGit, WithFollowTagsConfiguredThePushSendsNoTag) {
  // The tag has to be annotated and reachable from the pushed commit: followTags sends only such
  // tags, so a lightweight one would prove nothing.
  git_.git(repo_, {"tag", "-a", "v1.0", "-m", "release", "HEAD"});
  git_.git(repo_, {"config", "push.followTags", "true"});
  git_.write(repo_, "loc/en/a.json", "{\"a\": 1}\n");
  ASSERT_TRUE(commit_with(repo(), {"loc/en/a.json"}, "m", real));
  ASSERT_TRUE(push_with(repo(), "main", true, real));
  EXPECT_EQ(git_.git(git_.root() / "app.git", {"tag", "--list"}), "");
  // The branch did arrive, so the empty tag list above is not the result of a push that sent
  // nothing.
  EXPECT_EQ(git_.git(git_.root() / "app.git", {"rev-parse", "main"}), git_.git(repo_, {"rev-parse", "HEAD"}));
}

TEST_F(SaveGit, TheAuthorIsTheOneThisCloneGives) {
  auto global = author_with(repo(), real);
  ASSERT_TRUE(global);
  EXPECT_EQ(*global, "Tolvane Test <test@example.com>");
  // Git prefers a repository's own configuration to the global one, so the answer must change
  // although the global identity is still there.
  git_.git(repo_, {"config", "user.name", "Work Name"});
  git_.git(repo_, {"config", "user.email", "work@example.com"});
  EXPECT_EQ(*author_with(repo(), real), "Work Name <work@example.com>");
  // The clone's own values go as well, so that no author is left at either level.
  git_.git(repo_, {"config", "--unset", "user.name"});
  git_.git(repo_, {"config", "--unset", "user.email"});
  git_.remove_identity();
  EXPECT_EQ(author_with(repo(), real).error(), AppError::git_identity_missing());
}

TEST_F(SaveGit, ARejectedPushNamesGitsRejection) {
  fs::path other = git_.clone(git_.root() / "app.git", "other");
  git_.write(other, "x.txt", "x");
  // Origin now has a commit that the first clone has never fetched, which is why git says "fetch
  // first" below.
  git_.commit_all(other, "elsewhere");
  git_.git(other, {"push", "--quiet", "origin", "main"});
  git_.write(repo_, "loc/en/a.json", "{\"a\": 1}\n");
  ASSERT_TRUE(commit_with(repo(), {"loc/en/a.json"}, "m", real));
  auto pushed = push_with(repo(), "main", true, real);
  ASSERT_FALSE(pushed);
  // A push error keeps several lines, unlike the one-line summaries of the other steps, because
  // the first line only says where the push went. The space before "!" is trimmed and git's hint
  // lines are left out.
  EXPECT_EQ(pushed.error(),
            AppError::process("git push origin main", 1,
                              "To " + (git_.root() / "app.git").string() +
                                  "\n! [rejected]        main -> main (fetch first)\n"
                                  "error: failed to push some refs to '" + (git_.root() / "app.git").string() + "'"));
}

TEST(IsMissingIdentity, Phrases) {
  // The phrases are in lower case because the function expects text that its caller has already
  // lower-cased.
  for (std::string text : {"*** please tell me who you are.", "author identity unknown",
                           "fatal: unable to auto-detect email address (got 'x@y.(none)')",
                           "fatal: empty ident name (for <>) not allowed"}) {
    EXPECT_TRUE(is_missing_identity(text)) << text;
  }
  // An unrelated fatal error must not match, or the user would be told to set a name and email
  // that are not the problem.
  EXPECT_FALSE(is_missing_identity("fatal: not a git repository"));
}

}  // namespace
}  // namespace tolvane_lib::commit_push

namespace tolvane_lib::commit_push {
namespace {

TEST(SaveGitBranch, APostCheckoutHookThatFailsAfterTheSwitchDoesNotFailTheBranchStep) {
  tolvane_tests::GitFixture git;
  auto repo = git.make_repo("app");
  // This local object hides the file-level one of the same name.
  process::SystemProcess real(std::nullopt);
  auto hook = repo / ".git/hooks/post-checkout";
  // Git runs this hook after HEAD has moved and passes on its exit status as that of the checkout,
  // so the command reports 1 although the switch took place.
  tolvane_tests::write_text(hook, "#!/bin/sh\necho 'post-checkout failed' >&2\nexit 1\n");
  std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
  auto made = create_branch_with(repo.string(), "translations/main", std::nullopt, real);
  ASSERT_TRUE(made) << to_json(made.error()).dump();
  EXPECT_EQ(*made, (CreateBranchResult{"translations/main", false}));
  EXPECT_EQ(git.git(repo, {"symbolic-ref", "--short", "HEAD"}), "translations/main\n");

  // A checkout that fails before switching still fails.
  tolvane_tests::write_text(hook, "#!/bin/sh\nexit 0\n");
  // Back on main with a hook that succeeds, so the next failure can only come from the base, and
  // HEAD has a known place to stay.
  git.git(repo, {"checkout", "--quiet", "main"});
  auto refused = create_branch_with(repo.string(), "x", std::string("no-such-base"), real);
  EXPECT_FALSE(refused);
  EXPECT_EQ(git.git(repo, {"symbolic-ref", "--short", "HEAD"}), "main\n");
}

}  // namespace
}  // namespace tolvane_lib::commit_push
