#include "git/branches.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "git/git_runner.h"
#include "support/fake_process.h"
#include "support/git_fixture.h"
#include "support/temp_dir.h"

namespace tolvane_lib::branches {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::FakeProcess;
using tolvane_tests::GitFixture;

Branch local(std::string name, std::string date, std::optional<std::string> upstream = {},
             bool current = false, std::optional<long long> time = {}) {
  return Branch{std::move(name), BranchKind::Local, current, std::move(date), std::move(upstream),
                time};
}
Branch remote(std::string name, std::string date, std::optional<long long> time = {}) {
  return Branch{std::move(name), BranchKind::Remote, false, std::move(date), std::nullopt, time};
}

std::string names(const std::vector<Branch>& branches) {
  std::string out;
  for (const Branch& b : branches) out += (out.empty() ? "" : ",") + b.name + (b.is_current ? "*" : "");
  return out;
}

TEST(ParseBranchLine, FieldsKindsAndSkippedLines) {
  const struct {
    const char* line;
    std::optional<Branch> want;
  } cases[] = {
      {"refs/heads/main|refs/remotes/origin/main|abc|2024-05-01T12:34:56+02:00|1714559696",
       local("main", "2024-05-01T12:34:56+02:00", "origin/main", false, 1714559696)},
      {"refs/remotes/origin/main||abc|2024-05-01T12:34:56+02:00|1714559696",
       remote("origin/main", "2024-05-01T12:34:56+02:00", 1714559696)},
      // Named from the full ref: a tag of the same name does not make it "heads/v2".
      {"refs/heads/v2|refs/heads/main|abc|d|5", local("v2", "d", "main", false, 5)},
      {"refs/heads/topic||abc||", local("topic", "")},
      {"refs/heads/odd||abc|d|soon", local("odd", "d")},
      {"refs/heads/HEAD||abc|d|1", local("HEAD", "d", {}, false, 1)},
      {"refs/remotes/origin/HEAD||abc|d|1", std::nullopt},
      {"refs/heads/a/HEAD||abc|d|1", std::nullopt},
      {"refs/heads/||abc|d|1", std::nullopt},
      {"refs/tags/v1||abc|d|1", std::nullopt},
      {"refs/heads||abc|d|1", std::nullopt},
      {"refs/heads/a|b||abc|d|1", std::nullopt},
      {"refs/heads/main|refs/remotes/origin/main|abc|d", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_branch_line(c.line), c.want) << c.line;
  }
}

TEST(ParseBranches, OrderAndCurrentBranch) {
  // late-west is the later instant although its text sorts before early-east's.
  const std::string listing =
      "refs/heads/main|refs/remotes/origin/main|a|2024-05-01T10:00:00+00:00|1714557600\r\n"
      "refs/heads/old||a|2023-01-01T00:00:00+00:00|1672531200\n"
      "refs/heads/undated||a||\n"
      "refs/heads/tie-b||a|2024-05-02T00:00:00+00:00|1714608000\n"
      "refs/remotes/origin/HEAD||a|2024-05-01T10:00:00+00:00|1714557600\n"
      "refs/remotes/origin/main||a|2024-05-01T10:00:00+00:00|1714557600\n"
      "refs/remotes/origin/tie-a||a|2024-05-02T00:00:00+00:00|1714608000\n"
      "refs/heads/late-west||a|2024-05-01T23:00:00-02:00|1714611600\n"
      "refs/heads/early-east||a|2024-05-02T00:30:00+02:00|1714602600\n";
  const struct {
    const char* name;
    std::optional<std::string> current;
    const char* want;
  } cases[] = {
      {"current first, then the newest instant",
       "main",
       "main*,late-west,tie-b,origin/tie-a,early-east,origin/main,old,undated"},
      {"detached head: dates only", std::nullopt,
       "late-west,tie-b,origin/tie-a,early-east,main,origin/main,old,undated"},
      {"current not listed", "gone",
       "late-west,tie-b,origin/tie-a,early-east,main,origin/main,old,undated"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names(parse_branches(listing, c.current)), c.want) << c.name;
  }
  EXPECT_TRUE(parse_branches("", std::string("main")).empty());
  EXPECT_EQ(parse_branches(listing, std::string("main"))[0],
            local("main", "2024-05-01T10:00:00+00:00", "origin/main", true, 1714557600));
}

TEST(BranchJson, FieldsInDeclaredOrder) {
  nlohmann::ordered_json j = std::vector<Branch>{local("main", "d", "origin/main", true),
                                                 remote("origin/x", "")};
  EXPECT_EQ(j.dump(),
            R"([{"name":"main","kind":"local","isCurrent":true,"lastCommitDate":"d","upstream":"origin/main"},)"
            R"({"name":"origin/x","kind":"remote","isCurrent":false,"lastCommitDate":"","upstream":null}])");
}

const std::string kListing =
    "git -C /r for-each-ref --format=" + std::string(kBranchFormat) + " refs/heads refs/remotes";
const std::string kHead = "git -C /r symbolic-ref --quiet HEAD";

TEST(ListBranchesWith, RunsTheListingThenTheCurrentBranch) {
  FakeProcess process;
  process.answer(kListing,
                 "refs/heads/a||x|2024-01-01T00:00:00+00:00|1704067200\n"
                 "refs/heads/b||x|2024-02-01T00:00:00+00:00|1706745600\n");
  process.answer(kHead, "refs/heads/a\n");
  auto got = list_branches_with(process, "/r");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(names(*got), "a*,b");
  EXPECT_EQ(process.command_lines(), (std::vector<std::string>{kListing, kHead}));
  std::vector<process::EnvChange> env = git_runner::git_environment();
  env.push_back(git_runner::ceiling_for("/r"));
  for (const auto& call : process.calls()) {
    EXPECT_EQ(call.env, env);
    EXPECT_TRUE(call.new_session);
    EXPECT_FALSE(call.cwd.has_value());
  }
}

TEST(ListBranchesWith, Failures) {
  const std::string rows = "refs/heads/b||x|2024-02-01T00:00:00+00:00|1706745600\n"
                           "refs/heads/a||x|2024-01-01T00:00:00+00:00|1704067200\n";
  const struct {
    const char* name;
    std::function<void(FakeProcess&)> setup;
    Result<std::string> want;  // branch names, or the error
    size_t runs;
  } cases[] = {
      {"listing cannot start", [](FakeProcess&) {},
       unexpected(AppError::io("/r", "No such file or directory (os error 2)")), 1},
      {"listing fails: no current-branch query",
       [](FakeProcess& p) { p.answer(kListing, "", "fatal: boom  \nmore", 128); },
       unexpected(AppError::process("git for-each-ref", 128, "fatal: boom\nmore")), 1},
      {"listing ended by a signal", [&](FakeProcess& p) { p.answer(kListing, rows, "", -1); },
       unexpected(AppError::process("git for-each-ref", -1, "")), 1},
      {"current-branch query cannot start",
       [&](FakeProcess& p) { p.answer(kListing, rows); }, std::string("b,a"), 2},
      {"current-branch query fails",
       [&](FakeProcess& p) { p.answer(kListing, rows).answer(kHead, "a\n", "fatal", 128); },
       std::string("b,a"), 2},
      {"detached head",
       [&](FakeProcess& p) { p.answer(kListing, rows).answer(kHead, "", "", 1); },
       std::string("b,a"), 2},
  };
  for (const auto& c : cases) {
    FakeProcess process;
    c.setup(process);
    auto got = list_branches_with(process, "/r");
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(names(*got), *c.want) << c.name;
    } else {
      EXPECT_EQ(got.error(), c.want.error()) << c.name;
    }
    EXPECT_EQ(process.calls().size(), c.runs) << c.name;
  }
}

TEST(FetchRemoteRefsWith, FetchesAllPrunesAndReadsOriginsDefault) {
  const std::string line = "git -C /r fetch --all --prune";
  const std::string set_head = "git -C /r remote set-head origin --auto";
  FakeProcess ok;
  ok.answer(line, "").answer(set_head, "origin/HEAD set to main\n");
  EXPECT_TRUE(fetch_remote_refs_with(ok, "/r").has_value());
  const std::string settings =
      "git -C /r config --get-regexp " + std::string(git_runner::kUserTransferSettings);
  const std::string url = "git -C /r ls-remote --get-url origin";
  EXPECT_EQ(ok.command_lines(), (std::vector<std::string>{settings, url, line, settings, url, set_head}));
  // A clone without origin, or an origin that names no default: the branches were fetched.
  FakeProcess no_default;
  no_default.answer(line, "").answer(set_head, "", "error: Cannot determine remote HEAD\n", 1);
  EXPECT_TRUE(fetch_remote_refs_with(no_default, "/r").has_value());

  FakeProcess failing;
  // A renamed repository: git's first line is the redirect, the reason comes after it.
  failing.answer(line, "",
                 "warning: redirecting to https://github.com/acme/renamed.git/\n"
                 "fatal: unable to access 'x': Could not resolve host\n",
                 1);
  auto got = fetch_remote_refs_with(failing, "/r");
  EXPECT_EQ(failing.command_lines(), (std::vector<std::string>{settings, url, line}));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), AppError::process("git fetch --all --prune", 1,
                                           "warning: redirecting to https://github.com/acme/renamed.git/\n"
                                           "fatal: unable to access 'x': Could not resolve host"));
  FakeProcess missing;
  EXPECT_EQ(fetch_remote_refs_with(missing, "/r").error(),
            AppError::io("/r", "No such file or directory (os error 2)"));
}

/// list_branches of a real repository, failing the test on an error.
std::vector<Branch> listed(const fs::path& repo) {
  auto got = list_branches(repo.string());
  EXPECT_TRUE(got.has_value()) << (got ? "" : to_json(got.error()).dump());
  return got ? *got : std::vector<Branch>{};
}

TEST(ListBranchesRepo, LocalAndRemoteBranches) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  git.git(repo, {"branch", "topic"});
  git.git(repo, {"remote", "set-head", "origin", "main"});
  // A name git allows but the listing cannot carry: "|" splits the line into six fields.
  std::string head = git.git(repo, {"rev-parse", "HEAD"});
  head.pop_back();
  git.git(repo, {"update-ref", "refs/heads/a|b", head});
  git.git(repo, {"update-ref", "refs/heads/HEAD", head});
  auto got = listed(repo);
  EXPECT_EQ(names(got), "main*,HEAD,topic,origin/main");
  ASSERT_EQ(got.size(), 4u);
  const long long seconds = std::stoll(git.git(repo, {"log", "-1", "--format=%ct"}));
  EXPECT_EQ(got[0], local("main", GitFixture::kDate, "origin/main", true, seconds));
  EXPECT_EQ(got[3], remote("origin/main", GitFixture::kDate, seconds));
}

// A tag of a branch's name makes git's short names "heads/<name>"; the list keeps the name.
TEST(ListBranchesRepo, BranchAndTagOfOneName) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  git.git(repo, {"branch", "v2"});
  git.git(repo, {"tag", "v2"});
  git.git(repo, {"checkout", "--quiet", "v2"});
  auto got = listed(repo);
  EXPECT_EQ(names(got), "v2*,main,origin/main");
}

// Commits a minute apart, made in zones whose offsets turn the order of their texts around.
TEST(ListBranchesRepo, OrderedByTheInstantAcrossTimeZones) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  git.git(repo, {"checkout", "--quiet", "--detach"});
  for (const auto& [branch, date] : {std::pair{"earlier-east", "2024-05-02T00:30:00+02:00"},
                                     std::pair{"later-west", "2024-05-01T23:00:00-02:00"}}) {
    tolvane_tests::ScopedEnv env;
    env.set("GIT_COMMITTER_DATE", date);
    git.git(repo, {"commit", "--quiet", "--allow-empty", "-m", branch});
    git.git(repo, {"branch", branch});
  }
  EXPECT_EQ(names(listed(repo)), "later-west,earlier-east,main,origin/main");
}

TEST(ListBranchesRepo, DetachedHeadAndEmptyRepository) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  git.git(repo, {"checkout", "--quiet", "--detach"});
  EXPECT_EQ(names(listed(repo)), "main,origin/main");

  fs::path empty = git.root() / "empty";
  git.git(git.root(), {"init", "--quiet", empty.string()});
  EXPECT_TRUE(listed(empty).empty());
}

TEST(FetchRemoteRefsRepo, BringsNewBranchesAndPrunesGoneOnes) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  fs::path other = git.clone(git.root() / "app.git", "other");
  git.git(other, {"push", "--quiet", "origin", "main:feature"});
  git.git(repo, {"fetch", "--quiet", "origin"});
  git.git(other, {"push", "--quiet", "origin", "--delete", "feature"});
  git.git(other, {"push", "--quiet", "origin", "main:fresh"});
  ASSERT_TRUE(fetch_remote_refs(repo.string()).has_value());
  EXPECT_EQ(names(listed(repo)), "main*,origin/fresh,origin/main");

  git.git(repo, {"remote", "set-url", "origin", (git.root() / "gone.git").string()});
  auto failed = fetch_remote_refs(repo.string());
  ASSERT_FALSE(failed.has_value());
  const AppError::Process* p = failed.error().as<AppError::Process>();
  ASSERT_NE(p, nullptr) << to_json(failed.error()).dump();
  EXPECT_EQ(p->command, "git fetch --all --prune");
  EXPECT_NE(p->exit_code, 0);
  EXPECT_NE(p->stderr_summary.find("does not appear to be a git repository"), std::string::npos)
      << p->stderr_summary;
}

TEST(ListBranchesRepo, HostileNamesOnOriginAreListedNotRun) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  fs::path origin = git.root() / "app.git";
  git.add_hostile_branches(origin);
  ASSERT_TRUE(fetch_remote_refs(repo.string()).has_value());
  // origin's branch HEAD lands on origin/HEAD, which the listing never shows.
  EXPECT_EQ(names(listed(repo)),
            "main*,origin/--upload-pack=touch${IFS}PWNED;git-upload-pack,origin/-x,origin/main");
  EXPECT_FALSE(GitFixture::pwned({repo, origin}));
}

}  // namespace
}  // namespace tolvane_lib::branches

namespace tolvane_lib::branches {
namespace {

TEST(ListBranchesRepo, ACloneWithoutItsGitFolderIsNoRepositoryEvenInsideAnother) {
  tolvane_tests::GitFixture git;
  std::filesystem::path home = git.make_repo("home");
  std::filesystem::path clone = home / "repos/acme/app";
  std::filesystem::create_directories(clone);
  auto listed = list_branches_with(process::SystemProcess{}, clone.string());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), AppError::not_a_git_repo(clone.string()));
}

}  // namespace
}  // namespace tolvane_lib::branches
