#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/locales_discovery.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvane_lib::locales_discovery;

/// A monorepo-like tree: `packages` packages, each with src/ folders and a locales folder of 20
/// languages × 5 files, plus an excluded node_modules that must cost nothing.
struct Repo {
  fs::path root;

  explicit Repo(int packages) {
    std::string tmpl = (fs::temp_directory_path() / "locales_discovery_bench.XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    for (int p = 0; p < packages; ++p) {
      const fs::path pkg = root / "packages" / ("pkg" + std::to_string(p));
      for (int s = 0; s < 10; ++s) fs::create_directories(pkg / "src" / ("mod" + std::to_string(s)));
      for (int l = 0; l < 20; ++l) {
        const fs::path lang = pkg / "locales" / ("l" + std::string(1, static_cast<char>('a' + l)));
        fs::create_directories(lang);
        for (int f = 0; f < 5; ++f) std::ofstream(lang / ("ns" + std::to_string(f) + ".json")) << "{}";
      }
      for (int n = 0; n < 20; ++n) fs::create_directories(pkg / "node_modules" / ("dep" + std::to_string(n)));
    }
  }
  ~Repo() { fs::remove_all(root); }
};

/// The command's walk over a repository of `range(0)` packages (about 33 folders each); past
/// about 150 packages the 5000-folder cap ends the walk.
void BM_CommandWalk(benchmark::State& state) {
  Repo repo(static_cast<int>(state.range(0)));
  std::size_t entries = 0;
  bool truncated = false;
  for (auto _ : state) {
    auto result = list_locale_layout_candidates(repo.root.string(), {"node_modules", "dist"});
    if (!result) {
      state.SkipWithError("walk failed");
      return;
    }
    entries = result->entries.size();
    truncated = result->truncated;
    benchmark::DoNotOptimize(result);
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["truncated"] = truncated ? 1 : 0;
  state.counters["folders/s"] =
      benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CommandWalk)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
