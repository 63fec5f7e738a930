// A writer killed at any moment leaves its target as one whole version.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string version(char fill, size_t size) {
  std::string text = "{\n";
  while (text.size() + 32 < size) text += "  \"k\": \"" + std::string(20, fill) + "\",\n";
  return text + "  \"end\": 1\n}\n";
}

TEST(SaveCrash, AKilledWriterLeavesOneWholeVersion) {
  tolvane_tests::TempDir dir("tolvane-crash");
  const fs::path repo = dir.path() / "repo";
  const fs::path target = repo / "loc/de/big.json";
  const std::string a = version('a', 5 * 1024 * 1024);
  const std::string b = version('b', 5 * 1024 * 1024);
  tolvane_tests::write_text(dir.path() / "a.json", a);
  tolvane_tests::write_text(dir.path() / "b.json", b);
  tolvane_tests::write_text(target, a);

  const std::string writer = TOLVANE_SAVE_CRASH_WRITER;
  std::vector<std::string> argv_text = {writer, repo.string(), "loc/de/big.json",
                                        (dir.path() / "a.json").string(),
                                        (dir.path() / "b.json").string()};
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The kill lands after a seeded number of whole writes plus a seeded part of the next one,
  // measured in the writer's own progress, so a slow machine shifts nothing.
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> whole_writes(0, 2);
  std::uniform_real_distribution<double> into_next(0.0, 1.2);
  double write_us = 50000;  // a running estimate of one write's duration
  int interrupted_writes = 0;
  int saw_b = 0;
  for (int run = 0; run < 200; ++run) {
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, progress[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, progress[0]);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, writer.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(progress[1]);
    char byte = 0;
    ASSERT_EQ(::read(progress[0], &byte, 1), 1);  // started
    const int wait_for = whole_writes(random);
    auto since = std::chrono::steady_clock::now();
    for (int done = 0; done < wait_for; ++done) {
      ASSERT_EQ(::read(progress[0], &byte, 1), 1);  // one whole write
      auto now = std::chrono::steady_clock::now();
      double took = std::chrono::duration<double, std::micro>(now - since).count();
      write_us = 0.8 * write_us + 0.2 * took;
      since = now;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(into_next(random) * write_us)));
    ::kill(pid, SIGKILL);
    ::close(progress[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself in run " << run;

    const std::string now = tolvane_tests::read_text(target);
    ASSERT_TRUE(now == a || now == b) << "run " << run << ": " << now.size() << " bytes";
    saw_b += now == b;
    for (const auto& entry : fs::directory_iterator(target.parent_path())) {
      if (entry.path() == target) continue;
      ++interrupted_writes;
      fs::remove(entry.path());
    }
  }
  // The kills must have landed both between and inside writes for the check to mean anything.
  EXPECT_GT(interrupted_writes, 0);
  EXPECT_GT(saw_b, 0);
}

}  // namespace
