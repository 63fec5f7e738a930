/*
 * Checks the fetch of one branch at three levels. The mapping from git's standard error to an
 * error is tested on plain text, then a scripted process pins the exact command lines and
 * environment, and last real git runs against fixture repositories so that its own messages pass
 * through the mapping. For the credentials case a loopback server runs on its own thread and is
 * stopped by its destructor.
 */
#include "git/git_fetch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "git/git_runner.h"
#include "support/fake_process.h"
#include "support/git_fixture.h"

namespace tolvane_lib::git_fetch {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::FakeProcess;
using tolvane_tests::GitFixture;
using tolvane_tests::ScopedEnv;

// Each row is mapped for remote `up` and branch `topic`. git ends many ssh failures with "Could
// not read from remote repository", an unknown remote among them, so that line cannot by itself
// choose the credentials message. The last two rows match no phrase and fall through to a
// `process` error without an exit code: "  \nfatal: something else  \nmore\n" loses its blank line
// and trailing spaces and becomes "fatal: something else\nmore".
TEST(MapFetchError, FixedPhrasesChooseTheMessage) {
  const struct {
    const char* stderr_text;
    AppError want;
  } cases[] = {
      {"fatal: Authentication failed for 'https://x/'",
       AppError::unexpected(
           "Couldn't fetch from `up`. Check `gh auth status` or your git credentials.")},
      {"fatal: could not read Username for 'https://x': terminal prompts disabled",
       AppError::unexpected(
           "Couldn't fetch from `up`. Check `gh auth status` or your git credentials.")},
      {"git@x: Permission denied (publickey).\nfatal: Could not read from remote repository.",
       AppError::unexpected(
           "Couldn't fetch from `up`. Check `gh auth status` or your git credentials.")},
      {"error: RPC failed; HTTP 403 Forbidden",
       AppError::unexpected(
           "Couldn't fetch from `up`. Check `gh auth status` or your git credentials.")},
      {"fatal: unable to access 'https://x/': Could not resolve host: x",
       AppError::unexpected("Couldn't reach `up`. Check your network.")},
      {"ssh: connect to host x port 22: Connection refused",
       AppError::unexpected("Couldn't reach `up`. Check your network.")},
      {"fatal: 'up' does not appear to be a git repository",
       AppError::unexpected("Remote `up` is not configured.")},
      {"fatal: couldn't find remote ref refs/heads/topic",
       AppError::unexpected("`topic` does not exist on `up`.")},
      {"  \nfatal: something else  \nmore\n",
       AppError::process("git fetch up topic", std::nullopt, "fatal: something else\nmore")},
      {"", AppError::process("git fetch up topic", std::nullopt, "")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(map_fetch_error("up", "topic", c.stderr_text), c.want) << c.stderr_text;
  }
}

// The leading "+" lets the tracking ref move to a commit that does not descend from the old one. A
// branch name with a slash must stay whole on both sides of the refspec.
TEST(FetchRefWith, OneRefspecAfterEndOfOptions) {
  FakeProcess process;
  const std::string line =
      "git -C /r fetch --end-of-options up +refs/heads/release/2.x:refs/remotes/up/release/2.x";
  process.answer(line, "");
  EXPECT_TRUE(fetch_ref_with(process, "/r", "up", "release/2.x").has_value());
  // The user's transfer settings are read first; none answered here, so all of ours apply.
  const std::string settings = "git -C /r config --get-regexp " + std::string(git_runner::kUserTransferSettings);
  // The order is fixed: both reads build the environment the fetch then runs with. The address
  // read has no answer, so the address is empty and no third read (`config --get-urlmatch`)
  // follows. It asks for origin although the fetch is from `up`.
  ASSERT_EQ(process.command_lines(),
            (std::vector<std::string>{settings, "git -C /r ls-remote --get-url origin", line}));
  // Rebuilt in the order run_git_transfer appends it, fixed changes, then the ceiling, then the
  // transfer bounds, because comparing vectors is sensitive to order.
  std::vector<process::EnvChange> env = git_runner::git_environment();
  env.push_back(git_runner::ceiling_for("/r"));
  // transfer_bounds also looks at the test's own environment, so the expectation holds on a
  // machine that sets GIT_SSH or a speed limit.
  for (auto& change : git_runner::transfer_bounds("")) env.push_back(change);
  // Calls 0 and 1 are the two reads; call 2 is the fetch.
  EXPECT_EQ(process.calls()[2].env, env);
}

// Every row pairs one bad operand with a good one, so the message shows which check refused it. An
// address in place of a remote's name is refused like an unknown remote.
TEST(FetchRefWith, RefusedOperandsRunNothing) {
  const struct {
    const char* remote;
    const char* ref;
    AppError want;
  } cases[] = {
      {"origin", "-x", AppError::unexpected("`-x` is not a valid branch name.")},
      {"origin", "HEAD", AppError::unexpected("`HEAD` is not a valid branch name.")},
      {"origin", "a..b", AppError::unexpected("`a..b` is not a valid branch name.")},
      {"--upload-pack=touch PWNED", "main",
       AppError::unexpected("Remote `--upload-pack=touch PWNED` is not configured.")},
      {"https://host/x", "main", AppError::unexpected("Remote `https://host/x` is not configured.")},
      {"", "main", AppError::unexpected("Remote `` is not configured.")},
  };
  for (const auto& c : cases) {
    // A fresh process for each row keeps the calls of one row out of the next.
    FakeProcess process;
    auto got = fetch_ref_with(process, "/r", c.remote, c.ref);
    ASSERT_FALSE(got.has_value()) << c.remote << " " << c.ref;
    EXPECT_EQ(got.error(), c.want);
    // Not even the settings reads that come before a fetch may run.
    EXPECT_TRUE(process.calls().empty()) << c.remote << " " << c.ref;
  }
}

// The branch is pushed from a second clone, so `repo` can learn of its commit only through the
// fetch under test.
TEST(FetchRefRepo, UpdatesTheRemoteTrackingRefByForce) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  fs::path other = git.clone(git.root() / "app.git", "other");
  git.write(other, "a.txt", "a\n");
  git.commit_all(other, "A");
  git.git(other, {"push", "--quiet", "origin", "HEAD:feature"});
  ASSERT_TRUE(git_fetch_ref(repo.string(), "origin", "feature").has_value());
  EXPECT_EQ(git.git(repo, {"rev-parse", "origin/feature"}), git.git(other, {"rev-parse", "HEAD"}));

  // A rewritten branch still lands.
  git.git(other, {"commit", "--quiet", "--amend", "-m", "A again"});
  // The amended commit replaces the old tip instead of following it, so the push needs --force
  // here, and the fetch below succeeds only through the "+" of its refspec.
  git.git(other, {"push", "--quiet", "--force", "origin", "HEAD:feature"});
  ASSERT_TRUE(git_fetch_ref(repo.string(), "origin", "feature").has_value());
  EXPECT_EQ(git.git(repo, {"rev-parse", "origin/feature"}), git.git(other, {"rev-parse", "HEAD"}));
}

// The mapping matches English phrases, so a translated message would fall through to the `process`
// error. LANGUAGE still counts under C.UTF-8; the child gets LC_ALL=C and no LANGUAGE instead.
TEST(FetchRefRepo, MissingBranchAndRemoteInEnglishOnAGermanDesktop) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  ScopedEnv env;
  env.set("LANGUAGE", "de");
  env.set("LC_ALL", "C.UTF-8");
  auto missing = git_fetch_ref(repo.string(), "origin", "feature");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), AppError::unexpected("`feature` does not exist on `origin`."));
  // `upstream` is a well-formed name, so unlike the refused operands this answer comes from git's
  // own message.
  auto no_remote = git_fetch_ref(repo.string(), "upstream", "main");
  ASSERT_FALSE(no_remote.has_value());
  EXPECT_EQ(no_remote.error(), AppError::unexpected("Remote `upstream` is not configured."));
}

TEST(FetchRefRepo, HostileBranchNamesOnOriginAreRefused) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  fs::path origin = git.root() / "app.git";
  const std::string main_before = git.rev(origin, "main");
  git.add_hostile_branches(origin);
  // Brings the branches into `repo` as well, so a refusal below is due to the name and not to a
  // missing branch.
  git.git(repo, {"fetch", "--quiet", "origin"});
  for (const std::string& name : GitFixture::hostile_branch_names()) {
    auto got = git_fetch_ref(repo.string(), "origin", name);
    ASSERT_FALSE(got.has_value()) << name;
    EXPECT_EQ(got.error(), AppError::unexpected("`" + name + "` is not a valid branch name."));
  }
  EXPECT_FALSE(GitFixture::pwned({repo, origin}));
  // A refused fetch must leave the remote's main where it was.
  EXPECT_EQ(git.rev(origin, "main"), main_before);
}

/// A loopback HTTP server that answers every request with 401 and a Basic challenge.
class UnauthorizedServer {
 public:
  // The port in `addr` stays 0, so the kernel picks a free one and getsockname reads it back. The
  // thread starts last, once the socket listens; if setup fails the test is marked failed and no
  // thread exists.
  UnauthorizedServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ is set first so that the loop does not accept again, and the shutdown wakes a thread
  // blocked in accept4, whose error ends serve.
  ~UnauthorizedServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // Destroying a thread that is still joinable would terminate the program; after a failed setup
    // there is none to join.
    if (thread_.joinable()) thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/acme/app.git"; }
  int requests() const { return requests_; }

 private:
  void serve() {
    while (!stop_) {
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string request;
      char buf[4096];
      // The headers may arrive in pieces, so the blank line that ends them is searched for in all
      // the text so far. A connection that ends early is still counted and answered.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t got = ::read(client, buf, sizeof buf);
        if (got <= 0) break;
        request.append(buf, static_cast<size_t>(got));
      }
      ++requests_;
      // The empty body and "Connection: close" tell git that the reply is complete and that the
      // next request needs a new connection.
      const std::string reply =
          "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"git\"\r\n"
          "Content-Length: 0\r\nConnection: close\r\n\r\n";
      (void)::write(client, reply.data(), reply.size());
      ::close(client);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  // Atomic because the test's thread sets stop_ and reads requests_ while serve runs on another.
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

TEST(FetchRefRepo, OriginAskingForCredentialsFailsAtOnce) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  UnauthorizedServer server;
  git.git(repo, {"remote", "set-url", "origin", server.url()});
  ScopedEnv env;
  // Without these, no helper program or window can supply the credentials.
  for (const char* name : {"GIT_ASKPASS", "SSH_ASKPASS", "DISPLAY"}) env.unset(name);
  // A prompt would wait for an answer that never comes; it must fail instead.
  env.set("GIT_TERMINAL_PROMPT", "1");
  // The child gets GIT_TERMINAL_PROMPT=0 over the 1 set above, and its new session has no terminal
  // to ask on.
  auto got = git_fetch_ref(repo.string(), "origin", "main");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(),
            AppError::unexpected(
                "Couldn't fetch from `origin`. Check `gh auth status` or your git credentials."))
      << to_json(got.error()).dump();
  // Shows that git reached the server and was turned away, rather than failing before it
  // connected.
  EXPECT_GE(server.requests(), 1);
}

}  // namespace
}  // namespace tolvane_lib::git_fetch
