// Measuring and removing a large managed clone, against the system's own tools on the same tree.
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "locale_project.h"
#include "repos/clones.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each iteration runs the library call and then the shell tool, timing both with a steady clock of
// its own, because the framework's time covers the two together. The sums become mean milliseconds
// and a ratio, where a value below 1 means the library was faster. Both benchmarks use one tree,
// built on first use; the removal benchmark deletes only copies of it.
constexpr int kSmallFiles = 100000;

/// The standard project plus 100,000 small files, 100 per folder, two levels deep.
fs::path big_clone() {
  // The files go into the locale project's own folder, not a copy, and the static makes this
  // happen once per process.
  static const fs::path clone = [] {
    fs::path root = bench_support::locale_project().repo;
    for (int i = 0; i < kSmallFiles; ++i) {
      // For i = 12345 this gives vendor/pkg12/mod3: 12345 / 1000 is 12, and 123 % 10 is 3.
      fs::path dir = root / "vendor" / ("pkg" + std::to_string(i / 1000)) / ("mod" + std::to_string(i / 100 % 10));
      // i rises in order, so the first file of each hundred creates the folder that the next 99
      // need.
      if (i % 100 == 0) fs::create_directories(dir);
      std::ofstream(dir / ("f" + std::to_string(i) + ".txt")) << "small file " << i << "\n";
    }
    return root;
  }();
  return clone;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The time of a command run this way includes starting a shell.
int run(const std::string& command) { return std::system(command.c_str()); }

/// clone_size_bytes against `du -s --apparent-size -B1`, each on the same warm tree.
void BM_CloneSizeVersusDu(benchmark::State& state) {
  fs::path clone = big_clone();
  double ours = 0, du = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto size = tolvane_lib::clones::clone_size_bytes(clone);
    ours += seconds_since(start);
    if (!size) {
      state.SkipWithError("clone_size_bytes failed");
      return;
    }
    bytes = *size;
    start = Clock::now();
    if (run("du -s --apparent-size -B1 '" + clone.string() + "' >/dev/null") != 0) {
      state.SkipWithError("du failed");
      return;
    }
    du += seconds_since(start);
  }
  // The sums are in seconds: 0.6 s over 5 iterations gives 120 ms.
  state.counters["ours_ms"] = benchmark::Counter(ours * 1000 / state.iterations());
  state.counters["du_ms"] = benchmark::Counter(du * 1000 / state.iterations());
  state.counters["ratio"] = benchmark::Counter(ours / du);
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes));
}
BENCHMARK(BM_CloneSizeVersusDu)->Unit(benchmark::kMillisecond)->Iterations(5);

/// The removal of a copy of the clone against `rm -rf` of another copy (copies made untimed).
void BM_RemoveVersusRmRf(benchmark::State& state) {
  fs::path clone = big_clone();
  // The copies lie beside the clone, not inside it, where cp would be copying a tree into itself.
  fs::path repos = clone.parent_path() / "bench-data" / "repos";
  fs::create_directories(repos / "acme");
  fs::path ours_copy = repos / "acme" / "widgets";
  fs::path rm_copy = repos / "acme" / "other";
  double ours = 0, rm = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Both targets must be absent, since cp -a would nest the tree inside an existing folder; the
    // two removals of each round make room for the next.
    run("cp -a '" + clone.string() + "' '" + ours_copy.string() + "'");
    run("cp -a '" + clone.string() + "' '" + rm_copy.string() + "'");
    state.ResumeTiming();
    auto start = Clock::now();
    auto removed = tolvane_lib::clones::remove_clone_tree(ours_copy);
    ours += seconds_since(start);
    // Checked after the clock is read, so the lookup is not counted.
    if (!removed || fs::exists(ours_copy)) {
      state.SkipWithError("removal failed");
      return;
    }
    start = Clock::now();
    run("rm -rf '" + rm_copy.string() + "'");
    rm += seconds_since(start);
  }
  // The parent of repos is bench-data, so this drops the whole working folder and leaves the
  // clone.
  fs::remove_all(repos.parent_path());
  state.counters["ours_ms"] = benchmark::Counter(ours * 1000 / state.iterations());
  state.counters["rm_ms"] = benchmark::Counter(rm * 1000 / state.iterations());
  state.counters["ratio"] = benchmark::Counter(ours / rm);
}
BENCHMARK(BM_RemoveVersusRmRf)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
