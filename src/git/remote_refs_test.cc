/*
 * Builds one repository per shape of refs and checks the file reader against git on it. Where
 * plain_git_folder and read_remote_refs give an answer, it must equal the listing of for-each-ref;
 * where they give none, the case must expect that. Either way list_branches_with must return the
 * list that git commands alone produce. A case is a function that changes a fresh repository and
 * returns the folder to list, so cases do not depend on their order.
 */
#include "git/remote_refs.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.h"
#include "base/text.h"
#include "git/branches.h"
#include "support/git_fixture.h"

namespace tolvane_lib::branches {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::GitFixture;

}  // namespace

// These overloads stand outside the unnamed namespace, in the namespace of their types, so that
// GoogleTest finds them by argument-dependent lookup and prints readable values when a comparison
// fails.
void PrintTo(const RefTip& ref, std::ostream* out) { *out << ref.ref << " " << ref.tip; }
void PrintTo(const Branch& b, std::ostream* out) {
  *out << b.name << (b.is_current ? "*" : "") << " " << b.last_commit_date << " " << b.tip;
}

namespace {

void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

bool is_remote_head(const std::string& ref) {
  // More than four characters must follow "refs/remotes/", to leave room for a remote's name:
  // "refs/remotes/HEAD" leaves just "HEAD" and does not count, "refs/remotes/a/HEAD" leaves six
  // and does.
  return ref.size() > std::string("refs/remotes/").size() + 4 && ref.ends_with("/HEAD");
}

/// What `git for-each-ref refs/remotes` lists, a remote's HEAD left out.
std::vector<RefTip> as_git_reads(GitFixture& git, const fs::path& at) {
  std::vector<RefTip> out;
  const std::string listing = git.git(at, {"for-each-ref", "--format=%(refname) %(objectname)", "refs/remotes"});
  for (std::string_view line : text::split_lines(listing)) {
    size_t space = line.rfind(' ');
    RefTip ref{std::string(line.substr(0, space)), std::string(line.substr(space + 1))};
    if (!is_remote_head(ref.ref)) out.push_back(std::move(ref));
  }
  return out;
}

std::vector<RefTip> without_remote_heads(std::vector<RefTip> refs) {
  // Needed on the reader's side too: it drops symbolic HEADs, but keeps a ref of that name that
  // holds an id.
  std::erase_if(refs, [](const RefTip& r) { return is_remote_head(r.ref); });
  return refs;
}

/// The branch list as git alone gives it: one listing of every ref, the tips dated by git.
std::vector<Branch> as_git_lists(GitFixture& git, const fs::path& at) {
  std::string listing =
      git.git(at, {"for-each-ref", "--format=" + std::string(kBranchFormat), "refs/heads", "refs/remotes"});
  std::vector<std::string> args{"rev-list", "--no-walk=unsorted", "--ignore-missing",
                                "--format=" + std::string(kTipDateFormat)};
  // Parsed once without dates just to collect the tips, then again below with the dates rev-list
  // gives for them.
  const std::string tips = distinct_tips(parse_branches(listing, ""));
  for (std::string_view tip : text::split_lines(tips)) args.emplace_back(tip);
  // Four arguments are fixed, so a fifth means there is at least one tip; without one, rev-list
  // would fail for want of a revision.
  return parse_branches(listing, args.size() > 4 ? git.git(at, args) : "");
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Each shape of remote-tracking refs a clone can hold: those read from the files give what git
// reads, the others are left to git; either way the branch list is git's.
TEST(RemoteRefs, ReadAsGitReadsThemOrLeftToGit) {
  using Make = std::function<fs::path(GitFixture&, const fs::path&)>;
  const struct {
    const char* name;
    Make make;  // the shape; answers the folder to list
    // True when the files must give the answer, false when the reader must give none.
    bool read;
  } cases[] = {
      {"loose refs in nested folders, names sorting around \"/\", one the listing cannot carry",
       [](GitFixture& g, const fs::path& repo) {
         // In bytes "-" is 0x2d, "." 0x2e, "/" 0x2f and "0" 0x30, so the order is a-b, a.b, a/b,
         // a0. A folder walk meets "a" as one entry and cannot be relied on for that order, so the
         // reader has to sort by full name.
         for (const char* name : {"a-b", "a.b", "a/b", "a0", "A", "\xc3\xbc", "deep/er/still", "x|y"}) {
           g.git(repo, {"update-ref", std::string("refs/remotes/origin/") + name, "HEAD"});
         }
         g.git(repo, {"update-ref", "refs/remotes/upstream/z", "HEAD"});
         g.git(repo, {"update-ref", "refs/remotes/top", "HEAD"});
         return repo;
       },
       true},
      {"packed refs",
       [](GitFixture& g, const fs::path& repo) {
         g.git(repo, {"update-ref", "refs/remotes/origin/a/b", "HEAD"});
         // An annotated tag makes pack-refs write a "^<id>" line under it, which the reader must
         // skip.
         g.git(repo, {"tag", "-a", "-m", "t", "v1"});
         g.git(repo, {"pack-refs", "--all"});
         return repo;
       },
       true},
      {"packed refs, one moved and one deleted since",
       [](GitFixture& g, const fs::path& repo) {
         g.git(repo, {"update-ref", "refs/remotes/origin/gone", "HEAD"});
         g.git(repo, {"update-ref", "refs/remotes/origin/moved", "HEAD"});
         g.git(repo, {"pack-refs", "--all"});
         g.git(repo, {"commit", "--quiet", "--allow-empty", "-m", "later"});
         // Now the loose file and the packed line disagree, and the loose one must win.
         g.git(repo, {"update-ref", "refs/remotes/origin/moved", "HEAD"});
         g.git(repo, {"update-ref", "-d", "refs/remotes/origin/gone"});
         return repo;
       },
       true},
      {"a remote's symbolic HEAD, loose and packed",
       [](GitFixture& g, const fs::path& repo) {
         g.git(repo, {"remote", "set-head", "origin", "main"});
         g.git(repo, {"update-ref", "refs/remotes/upstream/main", "HEAD"});
         g.git(repo, {"pack-refs", "--all"});
         g.git(repo, {"symbolic-ref", "refs/remotes/upstream/HEAD", "refs/remotes/upstream/main"});
         return repo;
       },
       true},
      {"lock and hidden files, as a fetch under way leaves them",
       [](GitFixture& g, const fs::path& repo) {
         // A valid id goes into each file, so that the name alone can be the reason to skip it.
         std::string head = g.rev(repo, "HEAD") + "\n";
         write_file(repo / ".git/refs/remotes/origin/next.lock", head);
         write_file(repo / ".git/refs/remotes/origin/.hidden", head);
         write_file(repo / ".git/refs/remotes/.cache/x", head);
         return repo;
       },
       true},
      {"tips that are an annotated tag and a tree",
       [](GitFixture& g, const fs::path& repo) {
         g.git(repo, {"tag", "-a", "-m", "t", "annotated"});
         g.git(repo, {"update-ref", "refs/remotes/origin/tag-tip", g.rev(repo, "annotated")});
         // A tree has no commit date, so this tip also tests how the branch list treats one
         // without.
         g.git(repo, {"update-ref", "refs/remotes/origin/tree-tip", g.rev(repo, "HEAD^{tree}")});
         return repo;
       },
       true},
      {"an id followed by more text, which git ignores",
       [](GitFixture& g, const fs::path& repo) {
         write_file(repo / ".git/refs/remotes/origin/noted", g.rev(repo, "HEAD") + " noted\n");
         // No newline here: the file ends right after the id's 40 digits.
         write_file(repo / ".git/refs/remotes/origin/bare", g.rev(repo, "HEAD"));
         return repo;
       },
       true},
      {"no remote-tracking refs",
       [](GitFixture& g, const fs::path& repo) {
         g.git(repo, {"update-ref", "-d", "refs/remotes/origin/main"});
         // With the folder gone the reader must answer an empty list, which differs from giving
         // none.
         fs::remove_all(repo / ".git/refs/remotes");
         return repo;
       },
       true},
      {"thousands of loose refs, read on several threads",
       [](GitFixture& g, const fs::path& repo) {
         g.git(repo, {"commit", "--quiet", "--allow-empty", "-m", "later"});
         const std::string ids[] = {g.rev(repo, "HEAD") + "\n", g.rev(repo, "HEAD~1") + "\n"};
         // 3000 files at 1024 per thread give 1 + 2 = 3 threads, below the limit of 4. The two ids
         // alternate, so a result stored under a neighbour's name shows.
         for (int i = 0; i < 3000; ++i) {
           write_file(repo / ".git/refs/remotes/origin/feature" / ("b" + std::to_string(i)), ids[i % 2]);
         }
         return repo;
       },
       true},
      {"content git cannot read",
       [](GitFixture&, const fs::path& repo) {
         write_file(repo / ".git/refs/remotes/origin/broken", "not an id\n");
         return repo;
       },
       false},
      {"an id in upper case",
       [](GitFixture& g, const fs::path& repo) {
         write_file(repo / ".git/refs/remotes/origin/loud", upper(g.rev(repo, "HEAD")) + "\n");
         return repo;
       },
       false},
      {"the null id",
       [](GitFixture&, const fs::path& repo) {
         write_file(repo / ".git/refs/remotes/origin/null", std::string(40, '0') + "\n");
         return repo;
       },
       false},
      {"a symbolic link",
       [](GitFixture&, const fs::path& repo) {
         // The walk gives up on the link itself and does not follow it.
         fs::create_symlink("main", repo / ".git/refs/remotes/origin/link");
         return repo;
       },
       false},
      {"another symbolic ref",
       [](GitFixture& g, const fs::path& repo) {
         g.git(repo, {"symbolic-ref", "refs/remotes/origin/alias", "refs/remotes/origin/main"});
         return repo;
       },
       false},
      {"a name git refuses",
       [](GitFixture& g, const fs::path& repo) {
         write_file(repo / ".git/refs/remotes/origin/bad..name", g.rev(repo, "HEAD") + "\n");
         return repo;
       },
       false},
      {"a packed line git does not write",
       [](GitFixture& g, const fs::path& repo) {
         // Packing first makes sure the file exists, so the appended line is the odd one; it has a
         // tab at index 40, where the reader wants a space.
         g.git(repo, {"pack-refs", "--all"});
         std::ofstream(repo / ".git/packed-refs", std::ios::app) << g.rev(repo, "HEAD") << "\trefs/remotes/origin/tab\n";
         return repo;
       },
       false},
      {"HEAD on a remote-tracking ref",
       [](GitFixture& g, const fs::path& repo) {
         // Noticed in HEAD before a ref is read: plain_git_folder gives none.
         g.git(repo, {"symbolic-ref", "HEAD", "refs/remotes/origin/main"});
         return repo;
       },
       false},
      {"a linked worktree",
       [](GitFixture& g, const fs::path& repo) {
         fs::path tree = repo.parent_path() / "tree";
         g.git(repo, {"worktree", "add", "--quiet", "-b", "side", tree.string()});
         g.git(repo, {"update-ref", "refs/remotes/origin/side", "HEAD"});
         // In this folder ".git" is a file that points elsewhere, so plain_git_folder gives none.
         return tree;
       },
       false},
  };
  for (const auto& c : cases) {
    GitFixture git;
    fs::path repo = git.make_repo("app");
    fs::path at = c.make(git, repo);
    auto folder = plain_git_folder(at);
    // Either step may refuse, and the table does not tell which one did.
    auto got = folder ? read_remote_refs(*folder) : std::nullopt;
    EXPECT_EQ(got.has_value(), c.read) << c.name;
    if (got) {
      EXPECT_EQ(without_remote_heads(*got), as_git_reads(git, at)) << c.name;
    }
    auto listed = list_branches_with(process::SystemProcess{}, at.string());
    ASSERT_TRUE(listed.has_value()) << c.name;
    EXPECT_EQ(*listed, as_git_lists(git, at)) << c.name;
  }
}

}  // namespace
}  // namespace tolvane_lib::branches
