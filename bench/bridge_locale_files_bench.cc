// read_locale_files as the page calls it: the call's JSON text, the dispatcher with the product's
// command table, the gate and the blocking pool, and the reply's JSON text; against the `cat`
// program reading the same files into a pipe.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/command_table.h"
#include "bridge/dispatcher.h"
#include "locale_project.h"
#include "base/runtime.h"

// Both benchmarks read the same locale_project() tree and report bytes per second over p.bytes, so
// their throughput figures compare directly. The bridge one has a single call in flight: it
// dispatches a JSON message, and the reply callback fulfils a future on which the loop waits. The
// cat one starts a process per iteration, drains its output through a pipe, then reaps it. A wrong
// result ends either run through SkipWithError.
extern char** environ;

namespace {

using namespace tolvane_lib;
using bench_support::locale_project;

void BM_BridgeReadLocaleFiles(benchmark::State& state) {
  auto& p = locale_project();
  // Runtime and dispatcher are built before the loop, so their start-up is not timed.
  runtime::Runtime rt(runtime::Runtime::Options{.workers = 2});
  commands::Dispatcher dispatcher(commands::command_table(), rt, nullptr);
  const std::string message =
      nlohmann::json{{"cmd", "read_locale_files"},
                     {"args", {{"repoPath", p.repo.string()},
                               {"localesDir", bench_support::kLocalesDir},
                               {"sourceLanguage", "en"}}}}
          .dump();
  size_t reply_bytes = 0;
  for (auto _ : state) {
    // Parsed anew each time: the parse is part of the cost, and the dispatch below moves args out
    // of the value.
    nlohmann::json call = nlohmann::json::parse(message);
    // A promise can be fulfilled only once, hence one per call. The callback holds it by
    // reference, so reply.get() has to return before this scope ends.
    std::promise<Reply> answered;
    std::future<Reply> reply = answered.get_future();
    const bool found = dispatcher.dispatch(call["cmd"].get<std::string>(), std::move(call["args"]),
                                           [&answered](Reply r) { answered.set_value(std::move(r)); });
    if (!found) {
      state.SkipWithError("read_locale_files is not in the command table");
      break;
    }
    Reply r = reply.get();
    if (!r.ok) {
      state.SkipWithError(r.body.substr(0, 200).c_str());
      break;
    }
    reply_bytes = r.body.size();
    benchmark::DoNotOptimize(r.body);
  }
  state.SetBytesProcessed(state.iterations() * p.bytes);
  state.counters["files"] = static_cast<double>(p.files.size());
  // 1 << 20 makes these mebibytes: a reply of 3,145,728 bytes shows as 3.
  state.counters["reply_MB"] = static_cast<double>(reply_bytes) / (1 << 20);
  state.counters["input_MB"] = static_cast<double>(p.bytes) / (1 << 20);
}
BENCHMARK(BM_BridgeReadLocaleFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

/// `cat` with every file on its command line, its output drained from a pipe.
void BM_CatProgram(benchmark::State& state) {
  auto& p = locale_project();
  // The entries point into cat and p.files, so those strings must stay unchanged while argv is in
  // use.
  std::vector<char*> argv;
  std::string cat = "cat";
  argv.push_back(cat.data());
  for (auto& f : p.files) argv.push_back(f.data());
  argv.push_back(nullptr);
  std::vector<char> buf(1 << 16);
  for (auto _ : state) {
    int fds[2];
    // With O_CLOEXEC cat inherits neither original descriptor; the duplicate made on its stdout
    // lacks the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      state.SkipWithError("pipe failed");
      break;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // read returns 0 only when no write end is left, so the parent closes its own before draining.
    int64_t total = 0;
    ssize_t n;
    while (rc == 0 && (n = ::read(fds[0], buf.data(), buf.size())) > 0) total += n;
    ::close(fds[0]);
    int status = 0;
    // Waiting comes after draining: cat blocks on a full pipe and would never exit if nobody read.
    if (rc == 0) ::waitpid(pid, &status, 0);
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || total != p.bytes) {
      state.SkipWithError("cat failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * p.bytes);
}
BENCHMARK(BM_CatProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
