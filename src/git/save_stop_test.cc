// Stopping a save step: the index lock its own git held is removed, whatever the git did on
// being asked to end; a lock another program holds is left alone and named.
#include "git/save_stop.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/git_fixture.h"
#include "support/temp_dir.h"

namespace tolvane_lib::save_stop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// A step that runs `script` under sh in a session of its own, stoppable as git is.
Result<int> run_script(const std::string& script, const std::vector<std::string>& args, const process::StopSignal* stop) {
  process::RunOptions options;
  options.new_session = true;
  options.stop = stop;
  std::vector<std::string> argv = {"-c", script, "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto out = process::SystemProcess{}.run_with("sh", argv, std::nullopt, options);
  if (!out) return unexpected(AppError::unexpected("Stopped before git finished."));
  return out->code;
}

void wait_for(const fs::path& file) {
  for (int i = 0; i < 400 && !fs::exists(file); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(file)) << file;
}

TEST(RunStoppable, RemovesOnlyTheLockItsOwnStoppedGitHeld) {
  struct Case {
    const char* label;
    // $1 the lock, $2 a file written once the step is under way.
    const char* step;
    bool foreign_holder;      // another process takes the lock while the step runs
    bool foreign_file;        // a lock file nobody holds appears while the step runs
    bool lock_after;
    const char* named;        // in the failure, or "" for the plain stop
  } cases[] = {
      {"its git holds the lock and ends when asked, leaving it", "exec 3>\"$1\"; echo > \"$2\"; exec sleep 600", false, false, false, ""},
      {"its git holds the lock and ignores the request", "trap '' TERM; exec 3>\"$1\"; echo > \"$2\"; while :; do sleep 0.05; done", false, false, false, ""},
      {"another git takes the lock while the app waits on origin", "echo > \"$2\"; exec sleep 600", true, false, true, "sleep"},
      {"a lock file nobody holds appears meanwhile", "echo > \"$2\"; exec sleep 600", false, true, true, "a git outside the app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    tolvane_tests::GitFixture git;
    const fs::path repo = git.make_repo("app");
    const fs::path lock = repo / ".git/index.lock";
    const fs::path ready = git.root() / "ready";
    const fs::path other_ready = git.root() / "other-ready";
    const std::string repo_path = repo.string();

    auto stepped = std::async(std::launch::async, [&] {
      return run_stoppable(repo_path, [&](const process::StopSignal* stop) {
        return run_script(c.step, {lock.string(), ready.string()}, stop);
      });
    });
    wait_for(ready);
    process::StopSignal other_stop;
    std::future<process::RunResult> other;
    if (c.foreign_holder) {
      other = std::async(std::launch::async, [&] {
        process::RunOptions options;
        options.stop = &other_stop;
        options.new_session = true;
        return process::SystemProcess{}.run_with(
            "sh", {"-c", "exec 3>\"$1\"; echo > \"$2\"; exec sleep 600", "sh", lock.string(), other_ready.string()},
            std::nullopt, options);
      });
      wait_for(other_ready);
    }
    if (c.foreign_file) tolvane_tests::write_text(lock, "");
    EXPECT_TRUE(stop(repo_path));
    ASSERT_EQ(stepped.wait_for(10s), std::future_status::ready);
    auto result = stepped.get();
    ASSERT_FALSE(result);
    const std::string message = to_json(result.error()).value("message", "");
    EXPECT_TRUE(message.starts_with("Stopped before git finished.")) << message;
    if (*c.named == '\0') {
      EXPECT_EQ(message, "Stopped before git finished.");
    } else {
      EXPECT_NE(message.find("Another program holds this clone: "), std::string::npos) << message;
      EXPECT_NE(message.find(c.named), std::string::npos) << message;
      EXPECT_NE(message.find(lock.string()), std::string::npos) << message;
    }
    EXPECT_EQ(fs::exists(lock), c.lock_after);
    if (c.foreign_holder) {
      other_stop.stop();
      (void)other.get();
    }
  }
}

TEST(RunStoppable, AStepThatIsNotStoppedLeavesEveryLockAlone) {
  tolvane_tests::GitFixture git;
  const fs::path repo = git.make_repo("app");
  const fs::path lock = repo / ".git/index.lock";
  auto result = run_stoppable(repo.string(), [&](const process::StopSignal* stop) {
    return run_script("exec 3>\"$1\"; exit 3", {lock.string()}, stop);
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 3);
  EXPECT_TRUE(fs::exists(lock));
}

}  // namespace
}  // namespace tolvane_lib::save_stop
