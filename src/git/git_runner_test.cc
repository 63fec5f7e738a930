/*
 * Pins how git is started and how its failures are read: the arguments, environment and time
 * bounds a child gets, and what is kept of its stderr. The exact command line is compared through
 * a FakeProcess that records calls, while most other cases run real git or a shell through
 * SystemProcess, since the outcome depends on what git does with those settings. Transfers add a
 * second layer, transfer_environment, whose changes give way to the user's own ssh and speed
 * settings. Those settings come partly from this process's environment, so cases set or clear
 * variables through ScopedEnv before they make the call under test.
 */
#include "git/git_runner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_process.h"
#include "support/git_fixture.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace tolvane_lib::git_runner {
namespace {

using tolvane_tests::LoopbackServer;
using tolvane_tests::pkt;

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

  // The ceiling is the folder above the repository: for /repos/acme/app it is /repos/acme, so git
  // may look in app itself but not climb into acme. The lists are compared in order, so the
  // ceiling has to come after the fixed changes.
  std::vector<EnvChange> env = git_environment();
  env.push_back({"GIT_CEILING_DIRECTORIES", "/repos/acme"});
  ProcessCall want{"git", {"-C", "/repos/acme/app", "log", "-1"}, std::nullopt, std::nullopt,
                   env, true, fs::path("/repos/acme/app")};
  ASSERT_EQ(process.calls().size(), 2u);
  EXPECT_EQ(process.calls()[0], want);
  // Only the arguments and the input differ from the first call, so reusing `want` also proves
  // that feeding stdin leaves the environment and the other options as they were. No answer was
  // prepared for this command; `fed` is not looked at, only the recorded call.
  want.args = {"-C", "/repos/acme/app", "commit", "-F", "-"};
  want.input = "message\n";
  EXPECT_EQ(process.calls()[1], want);
}

// Asks the installed git for its own list, so a git that learns a new repository variable fails
// here until git_environment removes it too. The check runs one way: names removed beyond git's
// list are fine.
TEST(RunGit, EnvironmentNamesEveryRepositoryLocalVariableOfThisGit) {
  GitFixture git;
  tolvane_tests::TempDir dir;
  auto listed = run_git(process::SystemProcess{}, dir.path().string(),
                        {"rev-parse", "--local-env-vars"});
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->code, 0) << listed->stderr_text;
  std::vector<std::string> removed;
  for (const EnvChange& change : git_environment()) {
    // A change without a value removes the variable. One that sets a value does not count here, as
    // git would still see the name.
    if (!change.value) removed.push_back(change.name);
  }
  size_t start = 0;
  const std::string& text = listed->stdout_text;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string name = text.substr(start, nl - start);
    // Without a final line feed `nl` is npos, the name above runs to the end of the text, and this
    // jump ends the loop. "A\nB" gives "A" with start 2, then "B" with start 3.
    start = nl == std::string::npos ? text.size() : nl + 1;
    EXPECT_NE(std::find(removed.begin(), removed.end(), name), removed.end()) << name;
  }
}

// A shell stands in for git and prints what reached it. `${NAME-unset}` yields "unset" only for a
// variable that is absent, not for an empty one, so removal and emptying cannot be confused.
TEST(RunGit, ChildSeesTheFixedEnvironment) {
  ScopedEnv env;
  env.set("LANGUAGE", "de");
  env.set("LC_ALL", "de_DE.UTF-8");
  env.set("GIT_DIR", "/elsewhere/.git");
  env.set("GIT_INDEX_FILE", "/elsewhere/index");
  env.set("GIT_TERMINAL_PROMPT", "1");
  env.set("GPG_TTY", "/dev/pts/3");
  env.set("TOLVANE_KEEP", "kept");
  tolvane_tests::TempDir dir;
  auto out = process::SystemProcess{}.run_with(
      "/bin/sh",
      {"-c",
       "printf '%s|' \"${LANGUAGE-unset}\" \"$LC_ALL\" \"${GIT_DIR-unset}\" "
       "\"${GIT_INDEX_FILE-unset}\" \"$GIT_TERMINAL_PROMPT\" \"$GIT_OPTIONAL_LOCKS\" "
       "\"${GPG_TTY-unset}\" \"$TOLVANE_KEEP\""},
      std::nullopt, git_options(dir.path().string()));
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // One field per argument, in order: LANGUAGE is gone, LC_ALL is forced to C, both repository
  // variables are gone, the prompt is turned from 1 to 0, optional locks are 0 though the test
  // never set them, GPG_TTY is gone, and an unrelated variable passes through.
  EXPECT_EQ(out->stdout_text, "unset|C|unset|unset|0|0|unset|kept|");
}

// Callers recognise failures by searching stderr for English phrases such as "not a git
// repository", so a translated message would be taken for some other error.
TEST(RunGit, MessagesStayEnglishOnAGermanDesktop) {
  GitFixture git;
  ScopedEnv env;
  env.set("LANGUAGE", "de");
  env.set("LC_ALL", "C.UTF-8");
  fs::path plain = git.root() / "plain";
  fs::create_directories(plain);
  auto out = run_git(process::SystemProcess{}, plain.string(), {"status"});
  ASSERT_TRUE(out.has_value());
  // 128 is git's exit code for a fatal error.
  EXPECT_EQ(out->code, 128);
  EXPECT_TRUE(out->stderr_text.starts_with("fatal: not a git repository")) << out->stderr_text;
}

// GIT_DIR beats the search that starts in the -C folder. `other` sits on a branch of its own so
// the answer tells which repository replied: "elsewhere" would mean the variables got through.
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

TEST(RunGit, AFolderWithoutItsGitFolderNeverReachesTheRepositoryAboveIt) {
  GitFixture git;
  // A home folder that is a repository, holding a clone whose .git is gone; the app's data
  // folder lies outside it, and reaches the home's folders through links.
  fs::path home = git.make_repo("home");
  // Gives the home repository a branch of its own to list. If git climbed up to it, for-each-ref
  // would succeed and print the home's branches instead of failing.
  git.git(home, {"branch", "dotfiles"});
  const fs::path data = git.root() / "data";
  fs::create_directories(home / "repos/acme/app");
  fs::create_directories(home / "projects/site");
  fs::create_directories(home / "projects/worktree");
  tolvane_tests::write_text(home / "projects/worktree/.git", "gitdir: " + (git.root() / "gone.git").string() + "\n");
  fs::create_directories(data / "repos/acme");
  // Behind this link git's working folder is home/projects/site. A ceiling taken from the path as
  // written, data/repos/acme, is not above that folder and would not stop the climb into home.
  fs::create_directory_symlink(home / "projects/site", data / "repos/acme/site");
  fs::create_directory_symlink(home / "projects/worktree", data / "repos/acme/worktree");
  fs::create_directory_symlink(home, git.root() / "data-link");
  // The same kind of folder spelled in ways that mislead a purely textual parent. For "/a/app/"
  // std::filesystem gives "/a/app" as the parent, the folder itself rather than the one above it,
  // and a ceiling there stops nothing.
  struct Case {
    const char* label;
    std::string repo;
  } cases[] = {
      {"as given", (home / "repos/acme/app").string()},
      {"with a trailing slash", (home / "repos/acme/app").string() + "/"},
      {"through a dot", (home / "repos/acme/./app").string()},
      {"the clone's folder a link into the home", (data / "repos/acme/site").string()},
      {"through a link, with a trailing slash", (data / "repos/acme/site").string() + "/"},
      {"the data folder a link into the home", (git.root() / "data-link/repos/acme/app").string()},
      {"a .git file naming a folder that is gone", (data / "repos/acme/worktree").string()},
  };
  for (const Case& c : cases) {
    auto out = run_git(process::SystemProcess{}, c.repo, {"for-each-ref", "refs/heads"});
    ASSERT_TRUE(out.has_value()) << c.label;
    EXPECT_TRUE(says_not_a_repository(*out)) << c.label << ": " << out->stdout_text << out->stderr_text;
  }
  // The clone's own repository is still found, also through a link.
  fs::path clone = git.clone(git.root() / "home.git", "clone");
  fs::create_directory_symlink(clone, data / "repos/acme/linked");
  // A ceiling bars only the folders above the starting point, so the limit that protects the home
  // must not hide a repository that begins at the named folder itself.
  for (const fs::path& path : {clone, data / "repos/acme/linked"}) {
    auto own = run_git(process::SystemProcess{}, path.string(), {"symbolic-ref", "--short", "HEAD"});
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->stdout_text, "main\n") << path;
  }
}

// A bad folder has to come back as an error before git runs, not as git's exit code. The empty
// path matters most: `git -C ""` stays in the current folder, so the command would run against
// whatever repository this process happens to be in.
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
    // On POSIX the std::errc values are the errno numbers, which is why the cast can feed
    // os_error_text.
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
    // Git skips a hook that is not executable, and the test would then pass without any sleeper.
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
  // The commit has to come first: it makes the change that the push then sends.
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    auto out = run_git(process::SystemProcess{}, app.string(), c.args);
    // Half of the sleeper's five seconds. A call that reads until the outputs close takes at least
    // five and fails, while git itself has ample time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500)) << c.name;
    ASSERT_TRUE(out.has_value()) << c.name;
    EXPECT_EQ(out->code, 0) << c.name << ": " << out->stderr_text;
  }
  // Shows that the push was finished, not merely returned from early.
  EXPECT_EQ(git.rev(app, "origin/main"), git.rev(app, "main"));
}

// Blank lines and hints go, outer blanks are trimmed, and of a line rewritten with carriage
// returns only the last state stays. A carriage return right before the line feed is a line ending
// and must not leave an empty state.
TEST(FailureReason, KeepsTheLinesThatSayWhyWithinBounds) {
  std::string many;
  for (int i = 1; i <= 20; ++i) many += (i == 10 ? std::string("fatal: decisive") : "line " + std::to_string(i)) + "\n";
  const struct {
    const char* name;
    std::string stderr_text;
    std::string reason;
  } cases[] = {
      {"a refusing pre-commit hook",
       "Trim Trailing Whitespace.................................................Passed\n"
       "Fix End of Files.........................................................Failed\n"
       "- hook id: end-of-file-fixer\n- exit code: 1\n- files were modified by this hook\n\nFixing loc/en/a.json\n\n",
       "Trim Trailing Whitespace.................................................Passed\n"
       "Fix End of Files.........................................................Failed\n"
       "- hook id: end-of-file-fixer\n- exit code: 1\n- files were modified by this hook\nFixing loc/en/a.json"},
      {"a refusing pre-push hook", "Refusing: main is protected here\nerror: failed to push some refs to '/o.git'\n",
       "Refusing: main is protected here\nerror: failed to push some refs to '/o.git'"},
      {"advice left out", "  error: it broke  \r\nhint: try this\nhint: or that\n", "error: it broke"},
      {"progress shows its last state", "Counting objects:  50%\rCounting objects: 100%, done.\nerror: boom\n",
       "Counting objects: 100%, done.\nerror: boom"},
      {"many lines: first, decisive and last kept", many,
       "line 1\nline 2\nline 3\n\u2026\nfatal: decisive\n\u2026\nline 17\nline 18\nline 19\nline 20"},
      {"a long line is cut", std::string(400, 'x'), std::string(300, 'x') + "\u2026"},
      {"a long line is cut between characters", std::string(299, 'x') + "\u00e9\u00e9",
       std::string(299, 'x') + "\u2026"},
      {"nothing said", "\n  \n", ""},
  };
  // The length bound counts bytes but never splits a character. 299 x's and two é's of two bytes
  // each make 303 bytes; a cut at 300 would fall inside the first é, so it moves back to 299.
  for (const auto& c : cases) EXPECT_EQ(failure_reason(c.stderr_text), c.reason) << c.name;
}

// Git lets these variables override its configuration, so adding ours on top of a configured value
// would silently replace the user's choice. The changes are compared in order: ssh, limit, time.
TEST(TransferBounds, TheUsersOwnSettingsWin) {
  const std::string ssh = "GIT_SSH_COMMAND", limit = "GIT_HTTP_LOW_SPEED_LIMIT", time = "GIT_HTTP_LOW_SPEED_TIME";
  const EnvChange keep_alive{ssh, std::string(kSshKeepAlive)};
  const EnvChange our_limit{limit, "1"};
  const EnvChange our_time{time, "300"};
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> app_env;
    // One "key value" pair per line with the key in lower case. A blank line in front must not
    // hide the pair after it, as one case checks.
    std::string settings;
    bool with_ssh;
    std::vector<EnvChange> want;
  } cases[] = {
      {"nothing set", {}, "", true, {keep_alive, our_limit, our_time}},
      {"a clone never gets an ssh command", {}, "", false, {our_limit, our_time}},
      {"ssh command in the environment", {{ssh, "ssh -i ~/.ssh/work"}}, "", true, {our_limit, our_time}},
      {"ssh program in the environment", {{"GIT_SSH", "/usr/bin/plink"}}, "", true, {our_limit, our_time}},
      {"ssh command configured", {}, "core.sshcommand ssh -i ~/.ssh/work\n", true, {our_limit, our_time}},
      // One value alone leaves git's speed bound off: the user's choice, not switched on by ours.
      {"limit in the environment", {{limit, "50"}}, "", true, {keep_alive}},
      {"time in the environment", {{time, "5"}}, "", true, {keep_alive}},
      {"limit configured for the host", {}, "\nhttp.lowspeedlimit 10\n", true, {keep_alive}},
      {"time configured for the host", {}, "http.lowspeedtime 60\n", true, {keep_alive}},
      {"both configured", {}, "http.lowspeedlimit 10\nhttp.lowspeedtime 60\n", true, {keep_alive}},
      {"other settings", {}, "http.postbuffer 524288000\ncore.editor vim\n", true, {keep_alive, our_limit, our_time}},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    // Clears what the developer's own shell may have set. It has to run before the case's
    // variables are put in, or it would wipe them.
    for (const std::string& name : {ssh, std::string("GIT_SSH"), limit, time}) env.unset(name);
    for (const auto& [name, value] : c.app_env) env.set(name, value);
    EXPECT_EQ(transfer_bounds(c.settings, c.with_ssh), c.want) << c.name;
  }
}

TEST(TransferEnvironment, SpeedBoundsFollowTheUsersSettingsForOriginsHost) {
  const EnvChange our_limit{"GIT_HTTP_LOW_SPEED_LIMIT", "1"};
  const EnvChange our_time{"GIT_HTTP_LOW_SPEED_TIME", "300"};
  const struct {
    const char* name;
    std::string origin;
    std::vector<std::pair<std::string, std::string>> config;
    bool ours;
  } cases[] = {
      {"none", "https://github.com/acme/app.git", {}, true},
      {"a limit for another host", "https://github.com/acme/app.git",
       {{"http.https://git.example-corp.com/.lowSpeedLimit", "10"}}, true},
      {"a limit alone for origin's host", "https://github.com/acme/app.git",
       {{"http.https://github.com/.lowSpeedLimit", "10"}}, false},
      {"a time alone for every host", "https://github.com/acme/app.git", {{"http.lowSpeedTime", "60"}}, false},
      {"origin's short name rewritten to the host", "gh:acme/app.git",
       {{"url.https://github.com/.insteadOf", "gh:"}, {"http.https://github.com/.lowSpeedTime", "60"}}, false},
  };
  for (const auto& c : cases) {
    GitFixture git;
    fs::path app = git.make_repo("app");
    git.git(app, {"remote", "set-url", "origin", c.origin});
    for (const auto& [key, value] : c.config) git.git(app, {"config", key, value});
    ScopedEnv env;
    env.unset("GIT_HTTP_LOW_SPEED_LIMIT");
    env.unset("GIT_HTTP_LOW_SPEED_TIME");
    const std::vector<EnvChange> got = transfer_environment(process::SystemProcess{}, app.string());
    const bool has_ours = std::find(got.begin(), got.end(), our_limit) != got.end() &&
                          std::find(got.begin(), got.end(), our_time) != got.end();
    EXPECT_EQ(has_ours, c.ours) << c.name;
    // `has_ours` is also false when just one of the two was added, so this loop makes sure that
    // neither was.
    for (const EnvChange& change : got) EXPECT_FALSE(change.name.starts_with("GIT_HTTP") && !c.ours) << c.name;
  }
}

/// A recording stand-in for ssh in a folder of its own: its arguments go to `log`.
struct RecordingSsh {
  tolvane_tests::TempDir bin{"tolvane-ssh"};
  // Members are initialised in the order they are declared, so `bin` must stay above `log`.
  fs::path log = bin.path() / "log";
  RecordingSsh() {
    // `$*` joins the arguments with spaces into one line, so a run of options can be searched for
    // as a single text. Exit code 255 is what ssh gives for its own errors; git then fails at once
    // and no network is needed.
    tolvane_tests::write_text(bin.path() / "ssh",
                              "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log.string() + "'\nexit 255\n");
    fs::permissions(bin.path() / "ssh", fs::perms::owner_all);
  }
  std::string program() const { return (bin.path() / "ssh").string(); }
};

TEST(RunGitTransfer, SshGetsKeepAlivesUnlessTheUserNamedTheirOwn) {
  GitFixture git;
  fs::path app = git.make_repo("app");
  RecordingSsh ssh;
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> app_env;
    std::string configured;  // core.sshCommand in the clone
    std::string seen;        // what the recorder must see; ServerAlive only where it is ours
  } cases[] = {
      {"no ssh of the user's", {}, "", "-o ServerAliveInterval=15 -o ServerAliveCountMax=4 "},
      {"GIT_SSH_COMMAND", {{"GIT_SSH_COMMAND", ssh.program() + " -o Mine=env"}}, "", "-o Mine=env "},
      {"GIT_SSH", {{"GIT_SSH", ssh.program()}}, "", "git@github.com"},
      {"core.sshCommand", {}, ssh.program() + " -o Mine=config", "-o Mine=config "},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.unset("GIT_SSH_COMMAND");
    env.unset("GIT_SSH");
    for (const auto& [name, value] : c.app_env) env.set(name, value);
    // The clone is shared by all cases, so a command configured by an earlier one must go. Where
    // none is set, git reports a failure, which is ignored.
    if (c.configured.empty()) {
      (void)git.try_git(app, {"config", "--unset-all", "core.sshCommand"});
    } else {
      git.git(app, {"config", "core.sshCommand", c.configured});
    }
    // The script appends, so lines left from the previous case would satisfy or spoil the searches
    // below.
    fs::remove(ssh.log);
    auto out = run_git_transfer(process::SystemProcess(ssh.bin.path().string()), app.string(),
                                {"ls-remote", "git@github.com:acme/app.git"});
    ASSERT_TRUE(out.has_value()) << c.name;
    EXPECT_NE(out->code, 0) << c.name;
    const std::string seen = tolvane_tests::read_text(ssh.log);
    EXPECT_NE(seen.find(c.seen), std::string::npos) << c.name << ": " << seen;
    EXPECT_EQ(seen.find("ServerAlive") != std::string::npos, c.app_env.empty() && c.configured.empty())
        << c.name << ": " << seen;
  }
}

/// The options of a transfer in `repo` with a time limit, so a transfer that is never given up
/// fails the test instead of hanging it.
process::RunOptions guarded_transfer(const fs::path& repo) {
  process::RunOptions options = git_options(repo.string());
  for (EnvChange& change : transfer_environment(process::SystemProcess{}, repo.string())) {
    options.env.push_back(std::move(change));
  }
  // Has to stay above the roughly six seconds that the trickling server takes, or a healthy
  // transfer would be ended here.
  options.time_limit = std::chrono::seconds(20);
  return options;
}

TEST(RunGitTransfer, AStalledHttpTransferFailsWithinTheUsersTime) {
  // A server that takes the connection and never answers. The user's own bound is kept (short
  // here), from the environment or from their configuration for that host.
  const struct {
    const char* name;
    bool in_environment;
  } cases[] = {{"bound in the environment", true}, {"bound in the user's configuration for the host", false}};
  for (const auto& c : cases) {
    LoopbackServer server(nullptr);
    ASSERT_TRUE(server.ok());
    GitFixture git;
    fs::path app = git.make_repo("app");
    ScopedEnv env;
    env.unset("GIT_HTTP_LOW_SPEED_LIMIT");
    env.unset("GIT_HTTP_LOW_SPEED_TIME");
    if (c.in_environment) {
      // At least 1000 bytes a second, measured over one second. The silent server sends none, so
      // git gives up soon after that second.
      env.set("GIT_HTTP_LOW_SPEED_LIMIT", "1000");
      env.set("GIT_HTTP_LOW_SPEED_TIME", "1");
    } else {
      // The bounds are looked up for origin's host, while the fetch names the server directly.
      // With origin elsewhere the settings below would not be found, our 300 seconds would
      // override them, and the 20 second guard would end the run.
      git.git(app, {"remote", "set-url", "origin", server.url()});
      git.git(app, {"config", "http." + server.base() + ".lowSpeedLimit", "1000"});
      git.git(app, {"config", "http." + server.base() + ".lowSpeedTime", "1"});
    }
    auto out = process::SystemProcess{}.run_with("git", {"-C", app.string(), "fetch", server.url(), "main"},
                                                 std::nullopt, guarded_transfer(app));
    ASSERT_TRUE(out.has_value()) << c.name << ": " << out.error().message();
    EXPECT_NE(out->code, 0) << c.name;
    // The wording comes from the speed check, which tells this failure apart from a refused
    // connection or a run ended by the guard.
    EXPECT_NE(out->stderr_text.find("too slow"), std::string::npos) << c.name << ": " << out->stderr_text;
  }
}

TEST(RunGitTransfer, AServerTricklingAtKeepAlivePaceIsNotCutOff) {
  // Answers the ref advertisement a byte every half second for six seconds, twice the user's
  // window, then the rest at once.
  const std::string sha(40, 'a');
  // Each pkt starts with its length in four hex digits, counting those digits: the 26 bytes of the
  // service line get "001e". "0000" is a flush. The NUL before the capabilities is built as a
  // string of its own, since inside a literal it would end the text early.
  const std::string body = pkt("# service=git-upload-pack\n") + "0000" +
                           pkt(sha + " refs/heads/main" + std::string(1, '\0') + "agent=test\n") + "0000";
  // The handler holds `body` by reference, so `body` must be declared before the server and
  // outlive it.
  LoopbackServer server([&](int connection, const std::string&) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/x-git-upload-pack-advertisement\r\n"
                       "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    (void)!::write(connection, head.data(), head.size());
    // Kept outside the loop because the last write resumes at this offset: 12 single bytes at half
    // a second each make the six seconds, then everything from byte 12 on follows.
    size_t sent = 0;
    for (; sent < 12; ++sent) {
      (void)!::write(connection, body.data() + sent, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    (void)!::write(connection, body.data() + sent, body.size() - sent);
  });
  ASSERT_TRUE(server.ok());
  GitFixture git;
  fs::path app = git.make_repo("app");
  // The app's speed, over a window short enough for a test.
  ScopedEnv env;
  // With these set, transfer_environment leaves out its own pair, so the window is three seconds
  // instead of 300. The server's two bytes a second are slow, yet the stream never falls silent
  // for a whole window.
  env.set("GIT_HTTP_LOW_SPEED_LIMIT", std::to_string(kLowSpeedLimit));
  env.set("GIT_HTTP_LOW_SPEED_TIME", "3");
  // ls-remote needs only the ref advertisement, so this one answer is enough and no pack has to be
  // served.
  auto out = process::SystemProcess{}.run_with("git", {"-C", app.string(), "ls-remote", server.url()},
                                               std::nullopt, guarded_transfer(app));
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->code, 0) << out->stderr_text;
  EXPECT_EQ(out->stdout_text, sha + "\trefs/heads/main\n");
}

}  // namespace
}  // namespace tolvane_lib::git_runner
