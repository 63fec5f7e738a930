/*
 * Checks what would be lost with a clone by building real repositories with git, adding work to
 * them, and comparing what unsaved_work_with reports. The scenarios start from a clone of a
 * repository with one pushed commit, apart from an empty repository and a missing folder. Commits,
 * stashes, changed paths and the origin note are compared as readable names, in sets where the
 * order is not part of the expectation. The table of cases gives each case its own fixture, so
 * refs, config and files from one cannot reach the next.
 */
#include "repos/clone_work.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>

#include "support/git_fixture.h"

namespace tolvane_lib::clone_work {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::GitFixture;

class UnsavedWorkTest : public ::testing::Test {
 protected:
  GitFixture git;
  process::SystemProcess process;

  /// A clone (as `git clone` makes it) of a repository with one pushed commit.
  fs::path fresh_clone() {
    // make_repo also leaves a repository at work.git under the fixture's root. The clone is taken
    // from that one, which makes it the clone's origin.
    fs::path work = git.make_repo("work");
    return git.clone(git.root() / "work.git", "clone");
  }

  // A failed read is recorded with its error as JSON, and an empty UnsavedWork is returned so that
  // the calling test can go on. EXPECT is needed here because gtest's ASSERT macros only work in
  // functions returning void.
  UnsavedWork read(const fs::path& repo) {
    auto work = unsaved_work_with(process, repo.string());
    EXPECT_TRUE(work.has_value()) << (work ? "" : nlohmann::json(to_json(work.error())).dump());
    return work ? *work : UnsavedWork{};
  }
};

TEST_F(UnsavedWorkTest, AFreshCloneHoldsNothingOfItsOwn) {
  // Comparing with a default value covers each field at once: zero counts, empty lists and no
  // origin note, so origin must really have been asked.
  EXPECT_EQ(read(fresh_clone()), UnsavedWork{});
}

TEST_F(UnsavedWorkTest, CommitsOriginLacksOnAnyBranchAndChangesAreNamed) {
  const fs::path repo = fresh_clone();
  git.write(repo, "locales/de/common.json", "{}\n");
  git.commit_all(repo, "chore(i18n): update de (1 key)");
  // Starting from origin/main keeps the translation commit off this branch. Each of the two
  // commits then has one branch it can be found on.
  git.git(repo, {"checkout", "--quiet", "-b", "fix", "origin/main"});
  git.write(repo, "fix.txt", "x\n");
  git.commit_all(repo, "Fix typo");
  // Pushed elsewhere: a branch origin has is not lost.
  git.git(repo, {"checkout", "--quiet", "-b", "pushed", "origin/main"});
  git.write(repo, "pushed.txt", "x\n");
  git.commit_all(repo, "Pushed work");
  git.git(repo, {"push", "--quiet", "origin", "pushed"});
  // Uncommitted: a change, a staged rename and an untracked file.
  git.write(repo, "README.md", "changed\n");
  // The staged rename must count as one entry under its new path. With README.md and new.txt that
  // makes 3 changes, not 4.
  git.git(repo, {"mv", "pushed.txt", "moved.txt"});
  git.write(repo, "new.txt", "new\n");

  const UnsavedWork work = read(repo);
  EXPECT_EQ(work.commit_count, 2u);
  ASSERT_EQ(work.commits.size(), 2u);
  std::set<std::pair<std::string, std::string>> named;
  for (const LocalCommit& commit : work.commits) {
    // The length of the abbreviation is left open: the full id of the named branch is cut to the
    // same length before comparing.
    EXPECT_EQ(commit.sha, git.rev(repo, commit.branch).substr(0, commit.sha.size()));
    named.insert({commit.branch, commit.subject});
  }
  EXPECT_EQ(named, (std::set<std::pair<std::string, std::string>>{{"main", "chore(i18n): update de (1 key)"},
                                                                  {"fix", "Fix typo"}}));
  EXPECT_EQ(work.changed_count, 3u);
  EXPECT_EQ(std::set<std::string>(work.changed_paths.begin(), work.changed_paths.end()),
            (std::set<std::string>{"README.md", "moved.txt", "new.txt"}));
}

TEST_F(UnsavedWorkTest, ADetachedCommitAndARepositoryWithoutCommitsOrOrigin) {
  const fs::path repo = fresh_clone();
  // With HEAD detached, the next commit moves no branch, so it can only be found through HEAD.
  git.git(repo, {"checkout", "--quiet", "--detach"});
  git.write(repo, "x.txt", "x\n");
  git.commit_all(repo, "Detached work");
  UnsavedWork work = read(repo);
  ASSERT_EQ(work.commits.size(), 1u);
  EXPECT_EQ(work.commits[0].branch, "HEAD");
  EXPECT_EQ(work.commits[0].subject, "Detached work");
  EXPECT_EQ(work.origin_note, std::nullopt);

  // No commits and no origin: nothing to lose but the files, judged without asking anyone.
  const fs::path empty = git.root() / "empty";
  // A repository straight from init has a HEAD that points to no commit yet and no remote at all.
  // Both must be accepted without an error.
  git.git(git.root(), {"init", "--quiet", empty.string()});
  git.write(empty, "a.txt", "a\n");
  work = read(empty);
  EXPECT_EQ(work.commit_count, 0u);
  EXPECT_EQ(work.changed_paths, std::vector<std::string>{"a.txt"});
  EXPECT_NE(work.origin_note, std::nullopt);

  // Not a repository: git's failure.
  auto failed = unsaved_work_with(process, (git.root() / "missing").string());
  EXPECT_FALSE(failed.has_value());
}

/// What one clone holds of its own, as the listing names it.
struct Named {
  std::set<std::pair<std::string, std::string>> commits;  // (where found, subject)
  std::vector<std::string> stashes;                      // subjects
  std::set<std::string> changed;
  bool note = false;
};

// Drops the commit ids, which differ from run to run, and keeps what a case can write down
// beforehand. The counts must equal the list lengths here, which holds only while a case stays
// within kMaxListed entries of a kind.
Named named(const UnsavedWork& work) {
  Named out;
  for (const LocalCommit& commit : work.commits) out.commits.insert({commit.branch, commit.subject});
  for (const Stash& stash : work.stashes) out.stashes.push_back(stash.subject);
  out.changed.insert(work.changed_paths.begin(), work.changed_paths.end());
  out.note = work.origin_note.has_value();
  EXPECT_EQ(work.commit_count, work.commits.size());
  EXPECT_EQ(work.stash_count, work.stashes.size());
  EXPECT_EQ(work.changed_count, work.changed_paths.size());
  return out;
}

TEST_F(UnsavedWorkTest, EachKindOfWorkOnlyTheCloneHoldsIsNamed) {
  // The expectations default to empty, so a case writes them only up to the last one it needs.
  struct Case {
    const char* what;
    std::function<void(GitFixture&, const fs::path& clone, const fs::path& origin)> make;
    std::set<std::pair<std::string, std::string>> commits = {};
    std::vector<std::string> stashes = {};
    std::set<std::string> changed = {};
    bool note = false;
  };
  // The message also serves as the file's content, so there is a change to commit.
  auto commit = [](GitFixture& g, const fs::path& repo, const std::string& file, const std::string& message) {
    g.write(repo, file, message + "\n");
    g.commit_all(repo, message);
  };
  const std::vector<Case> cases = {
      {"a commit reachable only from a local tag",
       [&](GitFixture& g, const fs::path& c, const fs::path&) {
         g.git(c, {"checkout", "--quiet", "--detach"});
         commit(g, c, "t.txt", "Tagged work");
         // An annotated tag points to a tag object, not straight to the commit. The expected
         // subject is still the commit's "Tagged work", not the tag's own message "release".
         g.git(c, {"tag", "-a", "-m", "release", "v1"});
         g.git(c, {"checkout", "--quiet", "main"});
       },
       {{"tag v1", "Tagged work"}}},
      {"a tag that origin has too is not lost",
       [&](GitFixture& g, const fs::path& c, const fs::path&) {
         g.git(c, {"checkout", "--quiet", "--detach"});
         commit(g, c, "t.txt", "Tagged work");
         g.git(c, {"tag", "v1"});
         // Only the tag is pushed. No branch of origin reaches the commit, so origin's tags must
         // count as well.
         g.git(c, {"push", "--quiet", "origin", "v1"});
         g.git(c, {"checkout", "--quiet", "main"});
       },
       {}},
      {"a branch deleted on origin but still known locally",
       [&](GitFixture& g, const fs::path& c, const fs::path&) {
         g.git(c, {"checkout", "--quiet", "-b", "gone"});
         commit(g, c, "g.txt", "Work on a deleted branch");
         g.git(c, {"push", "--quiet", "origin", "gone"});
         // Deleted on the server; the clone still has origin/gone from the push.
         g.git(g.root() / "work.git", {"branch", "--quiet", "-D", "gone"});
         g.git(c, {"checkout", "--quiet", "main"});
       },
       {{"gone", "Work on a deleted branch"}}},
      {"a commit origin has built on since the last fetch is origin's",
       [&](GitFixture& g, const fs::path& c, const fs::path& origin) {
         g.git(c, {"checkout", "--quiet", "-b", "shared"});
         commit(g, c, "s.txt", "Shared work");
         // Pushing under another name gives origin a branch "elsewhere", which the clone remembers
         // as origin/elsewhere.
         g.git(c, {"push", "--quiet", "origin", "shared:elsewhere"});
         // Someone else merges it into main and deletes the branch; this clone hasn't fetched.
         const fs::path other = g.clone(origin, "other");
         g.git(other, {"merge", "--quiet", "--no-edit", "origin/elsewhere"});
         commit(g, other, "o.txt", "On top");
         g.git(other, {"push", "--quiet", "origin", "main", ":elsewhere"});
         // Without this remembered ref, nothing in the clone shows that origin has the commit.
         // Origin's main now ends in "On top", which the clone lacks, so that has to be fetched
         // before the history can be compared.
         g.git(c, {"update-ref", "-d", "refs/remotes/origin/elsewhere"});
         g.git(c, {"checkout", "--quiet", "main"});
       },
       {}},
      {"a commit the app kept when origin rewrote a branch, and nothing else",
       [&](GitFixture& g, const fs::path& c, const fs::path&) {
         g.git(c, {"checkout", "--quiet", "-b", "tr/de"});
         commit(g, c, "k.txt", "Kept work");
         const std::string kept = g.rev(c, "HEAD");
         // This ref lies outside refs/heads and refs/tags. Once the branch is deleted below, it
         // alone keeps the commit reachable, and the branch name is read from the part between
         // "kept/" and the commit id.
         g.git(c, {"update-ref", "refs/tolvane/kept/tr/de/" + kept, kept});
         g.git(c, {"checkout", "--quiet", "main"});
         g.git(c, {"branch", "--quiet", "-D", "tr/de"});
       },
       {{"kept from tr/de", "Kept work"}}},
      {"stashes, the untracked files status hides, and a changed file",
       [&](GitFixture& g, const fs::path& c, const fs::path&) {
         g.write(c, "README.md", "stashed\n");
         // Stashing puts README.md back to its committed content, so the edit that follows is a
         // separate change. Git puts "On main: " before the message.
         g.git(c, {"stash", "push", "--quiet", "-m", "half-done glossary"});
         g.write(c, "README.md", "changed\n");
         g.git(c, {"config", "status.showUntrackedFiles", "no"});
         g.write(c, "notes/a.txt", "a\n");
         g.write(c, "notes/b.txt", "b\n");
       },
       {},
       {"On main: half-done glossary"},
       {"README.md", "notes/a.txt", "notes/b.txt"}},
      {"origin out of reach: its branches as last fetched judge, with a note",
       [&](GitFixture& g, const fs::path& c, const fs::path&) {
         g.git(c, {"checkout", "--quiet", "-b", "pushed"});
         commit(g, c, "p.txt", "Pushed before going offline");
         // This push leaves origin/pushed at the first commit. When origin can't be reached, that
         // ref covers the first commit and only the second one is reported.
         g.git(c, {"push", "--quiet", "origin", "pushed"});
         commit(g, c, "q.txt", "Not pushed");
         g.git(c, {"remote", "set-url", "origin", (g.root() / "unreachable.git").string()});
       },
       {{"pushed", "Not pushed"}},
       {},
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GitFixture fixture;
    fixture.make_repo("work");
    const fs::path origin = fixture.root() / "work.git";
    const fs::path repo = fixture.clone(origin, "clone");
    c.make(fixture, repo, origin);
    const Named got = named(read(repo));
    EXPECT_EQ(got.commits, c.commits);
    EXPECT_EQ(got.stashes, c.stashes);
    EXPECT_EQ(got.changed, c.changed);
    EXPECT_EQ(got.note, c.note);
  }
}

TEST_F(UnsavedWorkTest, AnOriginThatNeverAnswersIsGivenUpAfterTheTimeLimit) {
  const fs::path repo = fresh_clone();
  git.write(repo, "x.txt", "x\n");
  git.commit_all(repo, "Local work");
  // An ssh that hangs, as a dead link does.
  const fs::path hang = git.root() / "hang";
  git.write(git.root(), "hang", "#!/bin/sh\nsleep 30\n");
  // The script needs the execute bit, or ssh would fail at once instead of hanging.
  fs::permissions(hang, fs::perms::owner_all);
  tolvane_tests::ScopedEnv env;
  env.set("GIT_SSH_COMMAND", hang.string());
  git.git(repo, {"remote", "set-url", "origin", "git@github.com:a/b.git"});
  // The limit of 500 ms is far below the script's 30 seconds. Running out of time must still give
  // a result, judged by the last fetch and carrying a note, not an error.
  auto work = unsaved_work_with(process, repo.string(), std::chrono::milliseconds(500));
  ASSERT_TRUE(work.has_value());
  EXPECT_EQ(work->commit_count, 1u);
  EXPECT_NE(work->origin_note, std::nullopt);
}

}  // namespace
}  // namespace tolvane_lib::clone_work
