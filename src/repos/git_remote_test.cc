#include "repos/git_remote.h"

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "git/git_runner.h"
#include "support/fake_process.h"
#include "support/git_fixture.h"

namespace tolvane_lib::git_remote {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::FakeProcess;
using tolvane_tests::GitFixture;

TEST(ParseRemoteUrl, Addresses) {
  const struct {
    const char* address;
    RemoteUrl want;
  } cases[] = {
      {"git@github.example:acme/widgets.git",
       {"github.example", "acme", "widgets", "git@github.example:acme/widgets.git"}},
      {"git@github.example:/acme/widgets.git",
       {"github.example", "acme", "widgets", "git@github.example:/acme/widgets.git"}},
      {"ssh://git@github.example:22/acme/widgets.git",
       {"github.example:22", "acme", "widgets", "ssh://github.example:22/acme/widgets.git"}},
      {"https://octo@github.example/acme/widgets",
       {"github.example", "acme", "widgets", "https://github.example/acme/widgets"}},
      {"https://user:ghp_TOKEN@github.example/acme/widgets.git",
       {"github.example", "acme", "widgets", "https://github.example/acme/widgets.git"}},
      {"https://github.example/acme/widgets.git.git",
       {"github.example", "acme", "widgets", "https://github.example/acme/widgets.git.git"}},
      {"https://github.example/acme/widgets/tree/main",
       {"github.example", "acme", "widgets", "https://github.example/acme/widgets/tree/main"}},
      {"https://github.example/acme", {"", "", "", "https://github.example/acme"}},
      {"https://github.example/acme/.git", {"", "", "", "https://github.example/acme/.git"}},
      {"https://github.example//widgets", {"", "", "", "https://github.example//widgets"}},
      {"file:///srv/widgets.git", {"", "", "", "file:///srv/widgets.git"}},
      {"/srv/git/widgets.git", {"", "", "", "/srv/git/widgets.git"}},
      {"git@github.example", {"", "", "", "git@github.example"}},
      {"git@host:acme", {"", "", "", "git@host:acme"}},
      {"", {"", "", "", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_remote_url(c.address), c.want) << c.address;
  }
}

TEST(SplitOwnerRepo, Segments) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(split_owner_repo("acme/widgets.git"), Pair("acme", "widgets"));
  EXPECT_EQ(split_owner_repo("///acme/widgets/x/y"), Pair("acme", "widgets"));
  EXPECT_EQ(split_owner_repo("acme/widgets.git.git"), Pair("acme", "widgets"));
  EXPECT_EQ(split_owner_repo("acme/"), std::nullopt);
  EXPECT_EQ(split_owner_repo("acme"), std::nullopt);
  EXPECT_EQ(split_owner_repo("acme/.git"), std::nullopt);
  EXPECT_EQ(split_owner_repo(""), std::nullopt);
}

TEST(RemoteJson, FieldsInDeclaredOrder) {
  nlohmann::ordered_json j = RemoteUrl{"h", "o", "r", "raw"};
  EXPECT_EQ(j.dump(), R"({"host":"h","owner":"o","repo":"r","raw":"raw"})");
}

TEST(RemoteUrlWith, ReadsOriginAndReportsFailures) {
  const std::string line = "git -C /r config --get-all remote.origin.url";
  FakeProcess ok;
  ok.answer(line, "  https://x:secret@github.example/acme/widgets.git \nhttps://second.example/a/b\n");
  EXPECT_EQ(remote_url_with(ok, "/r").value(),
            (RemoteUrl{"github.example", "acme", "widgets", "https://github.example/acme/widgets.git"}));
  std::vector<process::EnvChange> env = git_runner::git_environment();
  env.push_back(git_runner::ceiling_for("/r"));
  EXPECT_EQ(ok.calls()[0].env, env);
  FakeProcess failing;
  // Every line git gave, as it says why; a warning first does not hide the reason.
  failing.answer(line, "", "  warning: unable to access '/home/u/.config/git/attributes'  \nfatal: bad config line 3 in file .git/config\n", 128);
  EXPECT_EQ(remote_url_with(failing, "/r").error(),
            AppError::process("git config remote.origin.url", 128,
                              "warning: unable to access '/home/u/.config/git/attributes'\n"
                              "fatal: bad config line 3 in file .git/config"));
  FakeProcess unset;
  unset.answer(line, "", "", 1);
  EXPECT_EQ(remote_url_with(unset, "/r").error(),
            AppError::process("git config remote.origin.url", 1, "no remote origin"));
  FakeProcess missing;
  EXPECT_EQ(remote_url_with(missing, "/r").error(),
            AppError::io("/r", "No such file or directory (os error 2)"));
}

TEST(DefaultBranchWith, SymbolicHeadWhileItsBranchExistsThenMainOrMaster) {
  const std::string head = "git -C /r symbolic-ref --quiet refs/remotes/origin/HEAD";
  const std::string refs =
      "git -C /r for-each-ref --format=%(refname) refs/remotes/origin/main "
      "refs/remotes/origin/master";
  const std::string with_release =
      "git -C /r for-each-ref --format=%(refname) refs/remotes/origin/release/2.x "
      "refs/remotes/origin/main refs/remotes/origin/master";
  const struct {
    const char* name;
    std::function<void(FakeProcess&)> setup;
    Result<std::string> want;
  } cases[] = {
      {"symbolic head",
       [&](FakeProcess& p) {
         p.answer(head, "refs/remotes/origin/release/2.x\n")
             .answer(with_release, "refs/remotes/origin/main\nrefs/remotes/origin/release/2.x\n");
       },
       std::string("release/2.x")},
      {"symbolic head dangling (origin renamed its default)",
       [&](FakeProcess& p) {
         p.answer(head, "refs/remotes/origin/release/2.x\n").answer(with_release, "refs/remotes/origin/main\n");
       },
       std::string("main")},
      {"no symbolic head, main and master",
       [&](FakeProcess& p) {
         p.answer(head, "", "fatal", 128).answer(refs, "refs/remotes/origin/main\nrefs/remotes/origin/master\n");
       },
       std::string("main")},
      {"head answers just the folder", [&](FakeProcess& p) {
         p.answer(head, "refs/remotes/origin/\n").answer(refs, "\r\n refs/remotes/origin/master \r\n");
       },
       std::string("master")},
      {"head outside origin's refs", [&](FakeProcess& p) {
         p.answer(head, "refs/heads/main\n").answer(refs, "refs/remotes/origin/master\n");
       },
       std::string("master")},
      {"neither", [&](FakeProcess& p) { p.answer(head, "", "", 1).answer(refs, ""); }, std::string("")},
      {"listing fails", [&](FakeProcess& p) { p.answer(head, "", "", 1).answer(refs, "", "x", 128); },
       std::string("")},
      {"listing cannot start", [&](FakeProcess& p) { p.answer(head, "", "", 1); },
       unexpected(AppError::io("/r", "No such file or directory (os error 2)"))},
      {"head cannot start", [](FakeProcess&) {},
       unexpected(AppError::io("/r", "No such file or directory (os error 2)"))},
  };
  for (const auto& c : cases) {
    FakeProcess process;
    c.setup(process);
    auto got = default_branch_with(process, "/r");
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.name;
    } else {
      EXPECT_EQ(got.error(), c.want.error()) << c.name;
    }
  }
}

TEST(GitRemoteRepo, UrlAndDefaultBranch) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  const std::string r = repo.string();
  // A local origin is not a recognised address; raw still tells where it is.
  EXPECT_EQ(git_remote_url(r).value(), (RemoteUrl{"", "", "", (git.root() / "app.git").string()}));
  EXPECT_EQ(git_default_branch(r).value(), "main");  // origin/main, no origin/HEAD

  git.git(repo, {"push", "--quiet", "origin", "main:master"});
  git.git(repo, {"fetch", "--quiet", "origin"});
  EXPECT_EQ(git_default_branch(r).value(), "main");
  git.git(repo, {"push", "--quiet", "origin", "main:release/2.x"});
  git.git(repo, {"fetch", "--quiet", "origin"});
  git.git(repo, {"remote", "set-head", "origin", "release/2.x"});
  EXPECT_EQ(git_default_branch(r).value(), "release/2.x");
  // A tag of the same name does not hide the branch.
  git.git(repo, {"tag", "origin/release/2.x"});
  EXPECT_EQ(git_default_branch(r).value(), "release/2.x");
  // origin renames its default and a fetch prunes the old name: origin/HEAD dangles.
  git.git(repo, {"push", "--quiet", "origin", "--delete", "release/2.x"});
  git.git(repo, {"fetch", "--quiet", "--prune", "origin"});
  EXPECT_EQ(git_default_branch(r).value(), "main");

  git.git(repo, {"remote", "set-url", "origin", "git@github.example:acme/widgets.git"});
  EXPECT_EQ(git_remote_url(r).value(),
            (RemoteUrl{"github.example", "acme", "widgets", "git@github.example:acme/widgets.git"}));

  // A rewrite (in the user's configuration) changes where git connects, not which repository
  // this is.
  git.git(repo, {"remote", "set-url", "origin", "https://github.com/acme/widgets.git"});
  git.git(repo, {"config", "url.https://mirror.example/gh/.insteadOf", "https://github.com/"});
  EXPECT_EQ(git_remote_url(r).value(),
            (RemoteUrl{"github.com", "acme", "widgets", "https://github.com/acme/widgets.git"}));

  git.git(repo, {"remote", "remove", "origin"});
  auto gone = git_remote_url(r);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), AppError::process("git config remote.origin.url", 1, "no remote origin"));
  EXPECT_EQ(git_default_branch(r).value(), "");
}

}  // namespace
}  // namespace tolvane_lib::git_remote
