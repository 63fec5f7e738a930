// Cost of the child-process runner against the smallest spawn-and-read loop, measured in
// the same iterations so machine noise hits both sides alike. The "ratio" counter is
// runner time / baseline time.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/process.h"

extern char** environ;

namespace {

using tolvane_lib::process::SystemProcess;
using Clock = std::chrono::steady_clock;

/// posix_spawnp with stdout into a pipe, read to end-of-file, wait; the bytes read.
size_t baseline_spawn_and_read(const std::vector<std::string>& argv_text) {
  int fds[2];
  // Both ends close on exec. The dup2 onto descriptor 1 makes a copy without that flag, so the
  // child keeps the pipe just as its stdout.
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<char*> argv;
  // posix_spawnp wants non-const pointers but does not change the strings; they stay owned by
  // argv_text, which outlives the call.
  for (const std::string& a : argv_text) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // The parent's write end is closed by now; while it stayed open, read() would never report
  // end-of-file.
  std::string out;
  char buf[64 * 1024];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  ::close(fds[0]);
  // The wait comes after the pipe is drained. With 10 MiB of output the child would block on a
  // full pipe, and waiting first would hang both.
  int status;
  ::waitpid(pid, &status, 0);
  return out.size();
}

void compare(benchmark::State& state, const std::vector<std::string>& argv_text,
             size_t expected_bytes) {
  tolvane_lib::process::ignore_sigpipe();
  SystemProcess proc;
  // The runner takes the program apart from its arguments, so {"head", "-c", ...} is split into
  // "head" and the rest.
  const std::vector<std::string> args(argv_text.begin() + 1, argv_text.end());
  double baseline_total = 0, runner_total = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    size_t base_bytes = baseline_spawn_and_read(argv_text);
    auto t1 = Clock::now();
    auto out = proc.run(argv_text[0], args, std::nullopt);
    auto t2 = Clock::now();
    // Both sides must have read the full output, or the two times would not describe the same
    // work.
    if (!out || out->stdout_text.size() != expected_bytes || base_bytes != expected_bytes) {
      state.SkipWithError("unexpected output size");
      break;
    }
    benchmark::DoNotOptimize(out->stdout_text.data());
    double base = std::chrono::duration<double>(t1 - t0).count();
    double runner = std::chrono::duration<double>(t2 - t1).count();
    baseline_total += base;
    runner_total += runner;
    // Just the runner's span, in seconds, becomes the reported time, which is why the benchmarks
    // use manual time; the baseline shows up through the counters.
    state.SetIterationTime(runner);
  }
  // Stays 0 when the first iteration fails, and the division below is then skipped.
  if (baseline_total > 0) {
    // Mean per iteration: a total of 0.5 s over 1,000 iterations gives 500 µs.
    state.counters["baseline_us"] = benchmark::Counter(
        baseline_total * 1e6 / state.iterations(), benchmark::Counter::kDefaults);
    // A ratio of the two sums, so a slow iteration weighs by its length.
    state.counters["ratio"] = runner_total / baseline_total;
  }
}

// `true` prints nothing, which leaves the cost of starting, reading end-of-file and waiting.
void BM_SpawnTrue(benchmark::State& state) { compare(state, {"true"}, 0); }
BENCHMARK(BM_SpawnTrue)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Spawn10MiB(benchmark::State& state) {
  // 10 × 1024 × 1024 bytes; the count given to head and the expected size must agree.
  compare(state, {"head", "-c", "10485760", "/dev/zero"}, 10485760);
  state.SetBytesProcessed(state.iterations() * 10485760);
}
BENCHMARK(BM_Spawn10MiB)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
