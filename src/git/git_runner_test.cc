#include "git/git_runner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_process.h"
#include "support/git_fixture.h"
#include "support/temp_dir.h"

namespace tolvane_lib::git_runner {
namespace {

namespace fs = std::filesystem;
using process::EnvChange;
using tolvane_tests::FakeProcess;
using tolvane_tests::GitFixture;
using tolvane_tests::ProcessCall;
using tolvane_tests::ScopedEnv;

TEST(RunGit, RepositoryFirstNoFolderOwnEnvironmentNewSession) {
  FakeProcess process;
  process.answer("git -C /repos/acme/app log -1", "abc\n");
  auto out = run_git(process, "/repos/acme/app", {"log", "-1"});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->stdout_text, "abc\n");
  auto fed = run_git(process, "/repos/acme/app", {"commit", "-F", "-"}, "message\n");

  ProcessCall want{"git", {"-C", "/repos/acme/app", "log", "-1"}, std::nullopt, std::nullopt,
                   git_environment(), true, fs::path("/repos/acme/app")};
  ASSERT_EQ(process.calls().size(), 2u);
  EXPECT_EQ(process.calls()[0], want);
  want.args = {"-C", "/repos/acme/app", "commit", "-F", "-"};
  want.input = "message\n";
  EXPECT_EQ(process.calls()[1], want);
}

TEST(RunGit, EnvironmentNamesEveryRepositoryLocalVariableOfThisGit) {
  GitFixture git;
  tolvane_tests::TempDir dir;
  auto listed = run_git(process::SystemProcess{}, dir.path().string(),
                        {"rev-parse", "--local-env-vars"});
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->code, 0) << listed->stderr_text;
  std::vector<std::string> removed;
  for (const EnvChange& change : git_environment()) {
    if (!change.value) removed.push_back(change.name);
  }
  size_t start = 0;
  const std::string& text = listed->stdout_text;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string name = text.substr(start, nl - start);
    start = nl == std::string::npos ? text.size() : nl + 1;
    EXPECT_NE(std::find(removed.begin(), removed.end(), name), removed.end()) << name;
  }
}

TEST(RunGit, ChildSeesTheFixedEnvironment) {
  ScopedEnv env;
  env.set("LANGUAGE", "de");
  env.set("LC_ALL", "de_DE.UTF-8");
  env.set("GIT_DIR", "/elsewhere/.git");
  env.set("GIT_INDEX_FILE", "/elsewhere/index");
  env.set("GIT_TERMINAL_PROMPT", "1");
  env.set("TOLVANE_KEEP", "kept");
  tolvane_tests::TempDir dir;
  auto out = process::SystemProcess{}.run_with(
      "/bin/sh",
      {"-c",
       "printf '%s|' \"${LANGUAGE-unset}\" \"$LC_ALL\" \"${GIT_DIR-unset}\" "
       "\"${GIT_INDEX_FILE-unset}\" \"$GIT_TERMINAL_PROMPT\" \"$GIT_OPTIONAL_LOCKS\" "
       "\"$TOLVANE_KEEP\""},
      std::nullopt, git_options(dir.path().string()));
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->stdout_text, "unset|C|unset|unset|0|0|kept|");
}

TEST(RunGit, MessagesStayEnglishOnAGermanDesktop) {
  GitFixture git;
  ScopedEnv env;
  env.set("LANGUAGE", "de");
  env.set("LC_ALL", "C.UTF-8");
  fs::path plain = git.root() / "plain";
  fs::create_directories(plain);
  auto out = run_git(process::SystemProcess{}, plain.string(), {"status"});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->code, 128);
  EXPECT_TRUE(out->stderr_text.starts_with("fatal: not a git repository")) << out->stderr_text;
}

TEST(RunGit, DashCDecidesTheRepositoryNotGitDir) {
  GitFixture git;
  fs::path app = git.make_repo("app");
  fs::path other = git.make_repo("other");
  git.git(other, {"checkout", "--quiet", "-b", "elsewhere"});
  ScopedEnv env;
  env.set("GIT_DIR", (other / ".git").string());
  env.set("GIT_WORK_TREE", other.string());
  auto out = run_git(process::SystemProcess{}, app.string(), {"symbolic-ref", "--short", "HEAD"});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->stdout_text, "main\n") << out->stderr_text;
}

TEST(RunGit, MissingRepositoryFolderIsAStartFailure) {
  GitFixture git;
  const struct {
    const char* name;
    fs::path repo;
    std::errc error;
  } cases[] = {
      {"missing folder", git.root() / "gone", std::errc::no_such_file_or_directory},
      {"a file", git.root() / "gitconfig", std::errc::not_a_directory},
      {"empty path", fs::path(), std::errc::no_such_file_or_directory},
  };
  for (const auto& c : cases) {
    auto out = run_git(process::SystemProcess{}, c.repo.string(), {"status"});
    ASSERT_FALSE(out.has_value()) << c.name << " ran: " << out->stderr_text;
    EXPECT_EQ(out.error(), AppError::io(c.repo.string(), os_error_text(static_cast<int>(c.error))))
        << c.name;
  }
}

TEST(RunGit, AHookLeavingABackgroundProcessDoesNotHoldTheCall) {
  // Each hook starts a sleeper that keeps git's outputs open long after git has ended.
  GitFixture git;
  fs::path app = git.make_repo("app");
  tolvane_tests::write_text(app / ".git" / "hooks" / "post-commit", "#!/bin/sh\nsleep 5 &\n");
  tolvane_tests::write_text(app / ".git" / "hooks" / "pre-push", "#!/bin/sh\nsleep 5 &\n");
  for (const char* hook : {"post-commit", "pre-push"}) {
    fs::permissions(app / ".git" / "hooks" / hook, fs::perms::owner_all);
  }
  git.write(app, "a.txt", "a\n");
  git.git(app, {"add", "a.txt"});
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"commit", {"commit", "--quiet", "-m", "a"}},
      {"push", {"push", "--quiet", "origin", "main"}},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    auto out = run_git(process::SystemProcess{}, app.string(), c.args);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500)) << c.name;
    ASSERT_TRUE(out.has_value()) << c.name;
    EXPECT_EQ(out->code, 0) << c.name << ": " << out->stderr_text;
  }
  EXPECT_EQ(git.rev(app, "origin/main"), git.rev(app, "main"));
}

TEST(RunGit, AStalledHttpTransferFails) {
  // A server that takes the connection and never answers. The user's own limit time is kept
  // (short here); the app supplies the speed below which the time counts.
  int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::listen(server, 8), 0);
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/acme/app.git";

  GitFixture git;
  fs::path app = git.make_repo("app");
  ScopedEnv env;
  env.set("GIT_HTTP_LOW_SPEED_TIME", "1");
  env.unset("GIT_HTTP_LOW_SPEED_LIMIT");
  // A guard so a transfer that is never given up fails this test instead of hanging it.
  process::RunOptions options = git_options(app.string());
  options.time_limit = std::chrono::seconds(20);
  auto out = process::SystemProcess{}.run_with("git", {"-C", app.string(), "fetch", url, "main"},
                                               std::nullopt, options);
  ::close(server);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_NE(out->code, 0);
  EXPECT_NE(out->stderr_text.find("too slow"), std::string::npos) << out->stderr_text;
}

}  // namespace
}  // namespace tolvane_lib::git_runner
