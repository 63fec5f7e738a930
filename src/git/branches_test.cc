#include "git/branches.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "git/git_runner.h"
#include "support/fake_process.h"
#include "support/git_fixture.h"

namespace tolvane_lib::branches {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::FakeProcess;
using tolvane_tests::GitFixture;

Branch local(std::string name, std::string date, std::optional<std::string> upstream = {},
             bool current = false) {
  return Branch{std::move(name), BranchKind::Local, current, std::move(date), std::move(upstream)};
}
Branch remote(std::string name, std::string date) {
  return Branch{std::move(name), BranchKind::Remote, false, std::move(date), std::nullopt};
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
      {"main|origin/main|abc|2024-05-01T12:34:56+02:00|refs/heads/main",
       local("main", "2024-05-01T12:34:56+02:00", "origin/main")},
      {"origin/main||abc|2024-05-01T12:34:56+02:00|refs/remotes/origin/main",
       remote("origin/main", "2024-05-01T12:34:56+02:00")},
      {"topic||abc||refs/heads/topic", local("topic", "")},
      {"HEAD||abc|d|refs/heads/HEAD", local("HEAD", "d")},
      {"origin/HEAD||abc|d|refs/remotes/origin/HEAD", std::nullopt},
      {"a/HEAD||abc|d|refs/heads/a/HEAD", std::nullopt},
      {"||abc|d|refs/heads/x", std::nullopt},
      {"v1||abc|d|refs/tags/v1", std::nullopt},
      {"x||abc|d|refs/heads", std::nullopt},
      {"a|b||abc|d|refs/heads/a|b", std::nullopt},
      {"main|origin/main|abc|d", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_branch_line(c.line), c.want) << c.line;
  }
}

TEST(ParseBranches, OrderAndCurrentBranch) {
  const std::string listing =
      "main|origin/main|a|2024-05-01T10:00:00+00:00|refs/heads/main\r\n"
      "old||a|2023-01-01T00:00:00+00:00|refs/heads/old\n"
      "undated||a||refs/heads/undated\n"
      "tie-b||a|2024-05-02T00:00:00+00:00|refs/heads/tie-b\n"
      "origin/HEAD||a|2024-05-01T10:00:00+00:00|refs/remotes/origin/HEAD\n"
      "origin/main||a|2024-05-01T10:00:00+00:00|refs/remotes/origin/main\n"
      "origin/tie-a||a|2024-05-02T00:00:00+00:00|refs/remotes/origin/tie-a\n"
      "late-west||a|2024-05-01T23:00:00-02:00|refs/heads/late-west\n"
      "early-east||a|2024-05-02T00:30:00+02:00|refs/heads/early-east\n";
  const struct {
    const char* name;
    std::optional<std::string> current;
    const char* want;
  } cases[] = {
      {"current first, then dates as text",
       "main",
       "main*,early-east,tie-b,origin/tie-a,late-west,origin/main,old,undated"},
      {"detached head: dates only", std::nullopt,
       "early-east,tie-b,origin/tie-a,late-west,main,origin/main,old,undated"},
      {"current not listed", "gone",
       "early-east,tie-b,origin/tie-a,late-west,main,origin/main,old,undated"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names(parse_branches(listing, c.current)), c.want) << c.name;
  }
  EXPECT_TRUE(parse_branches("", std::string("main")).empty());
  EXPECT_EQ(parse_branches(listing, std::string("main"))[0],
            local("main", "2024-05-01T10:00:00+00:00", "origin/main", true));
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
const std::string kHead = "git -C /r symbolic-ref --short HEAD";

TEST(ListBranchesWith, RunsTheListingThenTheCurrentBranch) {
  FakeProcess process;
  process.answer(kListing,
                 "a||x|2024-01-01T00:00:00+00:00|refs/heads/a\n"
                 "b||x|2024-02-01T00:00:00+00:00|refs/heads/b\n");
  process.answer(kHead, "a\n");
  auto got = list_branches_with(process, "/r");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(names(*got), "a*,b");
  EXPECT_EQ(process.command_lines(), (std::vector<std::string>{kListing, kHead}));
  for (const auto& call : process.calls()) {
    EXPECT_EQ(call.env, git_runner::git_environment());
    EXPECT_TRUE(call.new_session);
    EXPECT_FALSE(call.cwd.has_value());
  }
}

TEST(ListBranchesWith, Failures) {
  const std::string rows = "b||x|2024-02-01T00:00:00+00:00|refs/heads/b\n"
                           "a||x|2024-01-01T00:00:00+00:00|refs/heads/a\n";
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
       unexpected(AppError::process("git for-each-ref", 128, "fatal: boom  ")), 1},
      {"listing ended by a signal", [&](FakeProcess& p) { p.answer(kListing, rows, "", -1); },
       unexpected(AppError::process("git for-each-ref", -1, "")), 1},
      {"current-branch query cannot start",
       [&](FakeProcess& p) { p.answer(kListing, rows); }, std::string("b,a"), 2},
      {"current-branch query fails",
       [&](FakeProcess& p) { p.answer(kListing, rows).answer(kHead, "a\n", "fatal", 128); },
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

TEST(FetchRemoteRefsWith, FetchesAllAndPrunes) {
  const std::string line = "git -C /r fetch --all --prune";
  FakeProcess ok;
  ok.answer(line, "");
  EXPECT_TRUE(fetch_remote_refs_with(ok, "/r").has_value());
  EXPECT_EQ(ok.command_lines(),
            (std::vector<std::string>{"git -C /r config --get-regexp " + std::string(git_runner::kUserTransferSettings),
                                      line}));

  FakeProcess failing;
  failing.answer(line, "", "fatal: unable to access 'x': Could not resolve host\n", 1);
  auto got = fetch_remote_refs_with(failing, "/r");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), AppError::process("git fetch --all --prune", 1,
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
  // Names git allows but the listing cannot carry: "|" splits the line into six fields, and
  // git shortens refs/heads/HEAD to "heads/HEAD", which the symbolic-head rule drops.
  std::string head = git.git(repo, {"rev-parse", "HEAD"});
  head.pop_back();
  git.git(repo, {"update-ref", "refs/heads/a|b", head});
  git.git(repo, {"update-ref", "refs/heads/HEAD", head});
  auto got = listed(repo);
  EXPECT_EQ(names(got), "main*,topic,origin/main");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], local("main", GitFixture::kDate, "origin/main", true));
  EXPECT_EQ(got[2], remote("origin/main", GitFixture::kDate));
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
