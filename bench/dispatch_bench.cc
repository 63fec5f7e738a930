// Cost of the command bridge around a body, and of the blocking gate around a job.
#include <atomic>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bridge/dispatcher.h"

namespace {

using namespace tolvane_lib;
using nlohmann::json;

// The benchmarked bodies do next to no work, so the time measured is almost entirely the path
// around them. bench_table registers this body in three ways, and dispatch_loop calls one of them
// by name, a single call at a time, spinning on an atomic counter until the reply arrives;
// BM_BodyDirect is the floor without a dispatcher. The gate is also measured under load:
// BM_JobsThroughGate queues 100,000 jobs through run_blocking and waits for all of them, against a
// plain loop in BM_JobsDirect.
Result<std::string> read_body(const std::string& repo, const std::string& dir,
                              const std::string& lang) {
  return repo + "/" + dir + "/" + lang;
}

std::vector<commands::CommandSpec> bench_table() {
  // The order matches the parameters a, b, c of each body. All three are strings, so a swap would
  // still compile.
  auto specs = std::tuple{args::text("repoPath"), args::text("localesDir"), args::text("sourceLanguage")};
  std::vector<commands::CommandSpec> t;
  t.push_back(commands::on_main("read_main", specs,
                                [](const commands::Context&, std::string a, std::string b,
                                   std::string c) { return read_body(a, b, c); }));
  t.push_back(commands::on_task("read_task", specs,
                                [](const commands::Context&, std::string a, std::string b,
                                   std::string c) { return read_body(a, b, c); }));
  t.push_back(commands::through_gate("read_gate", specs,
                                     [](std::string a, std::string b, std::string c) {
                                       return read_body(a, b, c);
                                     }));
  return t;
}

const json& typical_args() {
  // The joined result is 58 + 1 + 23 + 1 + 2 = 85 characters, too long for the usual in-object
  // string buffer, so the body also allocates.
  static const json args = {{"repoPath", "/Users/someone/Library/Application Support/repos/acme/site"},
                            {"localesDir", "apps/web/public/locales"},
                            {"sourceLanguage", "en"}};
  return args;
}

void BM_BodyDirect(benchmark::State& state) {
  const json& a = typical_args();
  // Converted outside the loop, which keeps argument decoding out of the floor.
  std::string repo = a["repoPath"], dir = a["localesDir"], lang = a["sourceLanguage"];
  for (auto _ : state) {
    auto r = read_body(repo, dir, lang);
    std::string body = commands::success_reply(*r).body;  // the caller would still need JSON
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(BM_BodyDirect);

/// Dispatch of a row named `name`, waiting for each reply before the next call.
void dispatch_loop(benchmark::State& state, const char* name) {
  runtime::Runtime rt(runtime::Runtime::Options{.workers = static_cast<unsigned>(state.range(0))});
  commands::Dispatcher d(bench_table(), rt, nullptr);
  // The callback writes here by reference. Waiting for every reply before the loop goes on ensures
  // that none arrives after this counter is gone.
  std::atomic<int> replies{0};
  int sent = 0;
  for (auto _ : state) {
    d.dispatch(name, typical_args(), [&](Reply r) {
      benchmark::DoNotOptimize(r.body);
      replies.fetch_add(1, std::memory_order_release);
    });
    ++sent;
    // Both counts run over the whole benchmark: the third call is answered once replies reaches 3.
    // Spinning avoids adding a sleeping thread's wake-up to the figure.
    while (replies.load(std::memory_order_acquire) < sent) {
    }
  }
}

void BM_DispatchMain(benchmark::State& state) { dispatch_loop(state, "read_main"); }
BENCHMARK(BM_DispatchMain)->Arg(1);
void BM_DispatchTask(benchmark::State& state) { dispatch_loop(state, "read_task"); }
// The argument is the worker count. Wall time is used because the default CPU time covers only the
// benchmark's own thread.
BENCHMARK(BM_DispatchTask)->Arg(1)->Arg(4)->UseRealTime();
void BM_DispatchGate(benchmark::State& state) { dispatch_loop(state, "read_gate"); }
BENCHMARK(BM_DispatchGate)->Arg(1)->Arg(4)->UseRealTime();

constexpr int kJobs = 100000;

Result<int> trivial_job(int i) { return i + 1; }

void BM_JobsDirect(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kJobs; ++i) {
      auto r = trivial_job(i);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(BM_JobsDirect)->Unit(benchmark::kMillisecond);

void BM_JobsThroughGate(benchmark::State& state) {
  runtime::Runtime rt(runtime::Runtime::Options{.workers = 4});
  for (auto _ : state) {
    // A fresh counter per iteration, which must reach kJobs before it goes out of scope, as
    // pending callbacks still refer to it.
    std::atomic<int> done{0};
    for (int i = 0; i < kJobs; ++i) {
      commands::run_blocking(
          rt.handle(), [i] { return trivial_job(i); },
          [&done](Result<int> r) {
            benchmark::DoNotOptimize(r);
            done.fetch_add(1, std::memory_order_release);
          });
    }
    while (done.load(std::memory_order_acquire) < kJobs) std::this_thread::yield();
  }
  // Counted per job, as in BM_JobsDirect, so the two rates compare directly.
  state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(BM_JobsThroughGate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
