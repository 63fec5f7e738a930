// The big project at a revision as the comparison reads it: list_locale_files_at_ref, then its
// 300 read_locale_at_ref calls issued at once, each through the dispatcher, the gate of 12 and
// its own git child; against one `git cat-file --batch` reading the same blobs.
#include <benchmark/benchmark.h>

#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "base/runtime.h"
#include "bridge/command_table.h"
#include "bridge/dispatcher.h"
#include "locale_project.h"

namespace {

using namespace tolvane_lib;
using bench_support::kLocalesDir;
using bench_support::locale_project;

/// The generated project committed on "main" of its own repository, made on first use.
const std::string& committed_project() {
  // The initialiser runs once per process, so both benchmarks share one commit and neither times
  // its making. The repository is created inside the generated project's own folder, and that
  // project's destructor removes the .git folder with the rest.
  static const std::string repo = [] {
    auto& p = locale_project();
    process::SystemProcess proc;
    // The first element names its type so that the braced list deduces as a list of string
    // vectors. Each vector is taken by copy because the loop puts two more arguments in front of
    // it.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"init", "--quiet", "--initial-branch=main"},
          {"add", "--all"},
          {"-c", "user.name=Bench", "-c", "user.email=bench@example.invalid", "commit", "--quiet",
           "-m", "Locales"}}) {
      // -C is an option of git itself, so it has to stand before the subcommand: init becomes `-C
      // <repo> init --quiet ...`.
      args.insert(args.begin(), {"-C", p.repo.string()});
      auto out = proc.run("git", args, std::nullopt);
      if (!out || out->code != 0) std::abort();
    }
    return p.repo.string();
  }();
  return repo;
}

/// Dispatches one call and hands back its future reply.
std::future<Reply> call(commands::Dispatcher& dispatcher, const std::string& name, nlohmann::json args) {
  // The callback holds a share of the promise, so it is still there when the reply comes after
  // this function has returned.
  auto answered = std::make_shared<std::promise<Reply>>();
  std::future<Reply> reply = answered->get_future();
  if (!dispatcher.dispatch(name, std::move(args), [answered](Reply r) { answered->set_value(std::move(r)); })) {
    // A refused name gets a failed reply here; otherwise the caller's get() would wait forever.
    answered->set_value(Reply{false, "not in the command table"});
  }
  return reply;
}

void BM_BridgeProjectAtRef(benchmark::State& state) {
  const std::string& repo = committed_project();
  runtime::Runtime rt(runtime::Runtime::Options{.workers = 2});
  commands::Dispatcher dispatcher(commands::command_table(), rt, nullptr);
  int64_t bytes = 0;
  size_t files = 0;
  for (auto _ : state) {
    Reply listed = call(dispatcher, "list_locale_files_at_ref",
                        {{"repoPath", repo}, {"refName", "main"}, {"localesDir", kLocalesDir}})
                       .get();
    if (!listed.ok) {
      state.SkipWithError(listed.body.substr(0, 200).c_str());
      break;
    }
    // All calls are issued before the first get(), so they overlap; waiting inside this loop would
    // run them one after another.
    std::vector<std::future<Reply>> reads;
    for (const auto& file : nlohmann::json::parse(listed.body)) {
      reads.push_back(call(dispatcher, "read_locale_at_ref",
                           {{"repoPath", repo}, {"localesDir", kLocalesDir}, {"filePath", file["path"]},
                            {"refName", "main"}}));
    }
    // Starts again in each iteration, so reply_MB gives the size of one pass and not the sum of
    // all.
    bytes = 0;
    files = reads.size();
    for (auto& read : reads) {
      Reply r = read.get();
      if (!r.ok) {
        state.SkipWithError(r.body.substr(0, 200).c_str());
        break;
      }
      bytes += static_cast<int64_t>(r.body.size());
    }
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["reply_MB"] = static_cast<double>(bytes) / (1 << 20);
}
// Real time, because the work happens on runtime threads and in git children, which this thread's
// CPU time leaves out.
BENCHMARK(BM_BridgeProjectAtRef)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatFileBatch(benchmark::State& state) {
  const std::string& repo = committed_project();
  auto& p = locale_project();
  std::string input;
  const std::string root = p.repo.string() + "/";
  // Turns each full path into a name git can look up, such as main:src/locales/ar/ns0.json. The
  // slash at the end of `root` keeps the path from starting with one.
  for (const std::string& file : p.files) input += "main:" + file.substr(root.size()) + "\n";
  process::SystemProcess proc;
  int64_t bytes = 0;
  for (auto _ : state) {
    auto out = proc.run_with_stdin("git", {"-C", repo, "cat-file", "--batch"}, std::nullopt, input);
    // git exits with 0 even when it cannot find a name and prints a "<name> missing" line instead,
    // so the exit code alone would not show it.
    if (!out || out->code != 0 || out->stdout_text.find(" missing\n") != std::string::npos) {
      state.SkipWithError("git cat-file --batch failed");
      break;
    }
    // Counts git's header line before each blob too, so output_MB is a little more than the files'
    // own size.
    bytes = static_cast<int64_t>(out->stdout_text.size());
  }
  state.counters["files"] = static_cast<double>(p.files.size());
  state.counters["output_MB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_CatFileBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
