// list_branches as the page calls it (JSON text in, the dispatcher, the gate, the git runs, the
// sorted list as JSON text out), against `git for-each-ref` with the old full format (refs and
// committer dates in one run) run directly with its output drained from a pipe. Shapes: 5,000
// packed refs each on its own packed commit; 10,000 loose remote-tracking refs on one loose
// commit, as `update-ref` or a small fetch leaves them; and 100 or 10,000 loose remote-tracking
// refs each on a commit of its own in one pack, as a fetch of that many branches leaves them
// (the overview's web-view benchmark has these shapes too).
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <future>
#include <string>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "base/runtime.h"
#include "bridge/command_table.h"
#include "bridge/dispatcher.h"
#include "bridge/reply_encoding.h"
#include "git/branches.h"

namespace {

using namespace tolvane_lib;
namespace fs = std::filesystem;

constexpr int kRefs = 5000;
constexpr int kSharedTipRefs = 10000;

/// A temporary repository, removed again on destruction.
struct TempRepo {
  fs::path repo;
  TempRepo() {
    std::string tmpl = (fs::temp_directory_path() / "git_branches_bench.XXXXXX").string();
    repo = ::mkdtemp(tmpl.data());
    run({"init", "--quiet", "--initial-branch=main"});
  }
  TempRepo(const TempRepo&) = delete;
  TempRepo& operator=(const TempRepo&) = delete;
  ~TempRepo() {
    std::error_code ec;
    fs::remove_all(repo, ec);
  }
  void run(std::vector<std::string> args, std::string_view input = {}) const {
    args.insert(args.begin(), {"-C", repo.string()});
    auto out = process::SystemProcess{}.run_with_stdin("git", args, std::nullopt, input);
    if (!out || out->code != 0) std::abort();
  }
};

/// 2,500 local branches and 2,500 remote-tracking ones, each on its own commit with its own
/// date, made with one fast-import and packed.
struct ManyRefs : TempRepo {
  ManyRefs() {
    std::string stream;
    for (int i = 0; i < kRefs; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, i % 2 ? "refs/remotes/origin/branch-%04d" : "refs/heads/branch-%04d", i);
      stream += std::string("commit ") + name + "\n";
      stream += "committer Bench <bench@example.invalid> " + std::to_string(1700000000 + i * 37) + " +0200\n";
      stream += "data 6\nbench\n\n";
    }
    run({"fast-import", "--quiet"}, stream);
    run({"pack-refs", "--all"});
    run({"symbolic-ref", "HEAD", "refs/heads/branch-0000"});
  }
};

/// main and 10,000 loose remote-tracking refs, all on main's one loose commit.
struct SharedTipRefs : TempRepo {
  SharedTipRefs() {
    run({"-c", "user.name=Bench", "-c", "user.email=bench@example.invalid", "commit", "--quiet",
         "--allow-empty", "-m", "start"});
    std::string lines;
    for (int i = 0; i < kSharedTipRefs; ++i) {
      char line[96];
      std::snprintf(line, sizeof line, "create refs/remotes/origin/feature/b%05d HEAD\n", i);
      lines += line;
    }
    run({"update-ref", "--stdin"}, lines);
  }
};

/// main and `count` loose remote-tracking refs, each on a commit of its own atop main's, a
/// minute apart, all in the one pack fast-import writes.
struct OwnTipRefs : TempRepo {
  explicit OwnTipRefs(int count) {
    std::string stream =
        "commit refs/heads/main\nmark :1\ncommitter Bench <bench@example.invalid> 1700000000 +0200\n"
        "data 6\nstart\n\n";
    for (int i = 0; i < count; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "refs/remotes/origin/feature/b%05d", i);
      stream += std::string("commit ") + name + "\n";
      stream += "committer Bench <bench@example.invalid> " + std::to_string(1700000060 + i * 60) + " +0200\n";
      stream += "data 6\nbench\nfrom :1\n\n";
    }
    run({"fast-import", "--quiet"}, stream);
    run({"symbolic-ref", "HEAD", "refs/heads/main"});
  }
};

const TempRepo& shape(int which) {
  switch (which) {
    case 0: {
      static ManyRefs refs;
      return refs;
    }
    case 1: {
      static SharedTipRefs refs;
      return refs;
    }
    case 2: {
      static OwnTipRefs refs(100);
      return refs;
    }
    default: {
      static OwnTipRefs refs(10000);
      return refs;
    }
  }
}

const char* shape_name(int which) {
  constexpr const char* kNames[] = {"5k own packed commits", "10k loose refs, one loose commit",
                                    "100 loose refs, own packed commits", "10k loose refs, own packed commits"};
  return kNames[which];
}

// As the page calls it, over the app's cache of tip dates: every run after the first finds each
// tip dated (BM_ListBranchesCold dates them every time).
void BM_BridgeListBranches(benchmark::State& state) {
  auto& refs = shape(static_cast<int>(state.range(0)));
  state.SetLabel(shape_name(static_cast<int>(state.range(0))));
  runtime::Runtime rt(runtime::Runtime::Options{.workers = 2});
  commands::Dispatcher dispatcher(commands::command_table(), rt, nullptr);
  const std::string message =
      nlohmann::json{{"cmd", "list_branches"}, {"args", {{"repoPath", refs.repo.string()}}}}.dump();
  size_t listed = 0;
  for (auto _ : state) {
    nlohmann::json call = nlohmann::json::parse(message);
    std::promise<Reply> answered;
    std::future<Reply> reply = answered.get_future();
    if (!dispatcher.dispatch(call["cmd"].get<std::string>(), std::move(call["args"]),
                             [&answered](Reply r) { answered.set_value(std::move(r)); })) {
      state.SkipWithError("list_branches is not in the command table");
      break;
    }
    Reply r = reply.get();
    if (!r.ok) {
      state.SkipWithError(r.body.substr(0, 200).c_str());
      break;
    }
    listed = nlohmann::json::parse(r.body).size();
  }
  state.counters["branches"] = static_cast<double>(listed);
}
BENCHMARK(BM_BridgeListBranches)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The listing with a cache of its own: every tip dated, as on the first listing in a run of the app.
void BM_ListBranchesCold(benchmark::State& state) {
  auto& refs = shape(static_cast<int>(state.range(0)));
  state.SetLabel(shape_name(static_cast<int>(state.range(0))));
  process::SystemProcess p;
  size_t listed = 0;
  for (auto _ : state) {
    auto got = branches::list_branches_with(p, refs.repo.string());
    if (!got) {
      state.SkipWithError("list_branches_with failed");
      break;
    }
    listed = got->size();
  }
  state.counters["branches"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListBranchesCold)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ForEachRefDirect(benchmark::State& state) {
  auto& refs = shape(static_cast<int>(state.range(0)));
  state.SetLabel(shape_name(static_cast<int>(state.range(0))));
  process::SystemProcess p;
  const std::vector<std::string> args = {
      "-C", refs.repo.string(), "for-each-ref",
      "--format=%(refname)|%(upstream)|%(objectname)|%(committerdate:iso-strict)|%(committerdate:unix)",
      "refs/heads", "refs/remotes"};
  size_t bytes = 0;
  for (auto _ : state) {
    auto out = p.run("git", args, std::nullopt);
    if (!out || out->code != 0) {
      state.SkipWithError("git for-each-ref failed");
      break;
    }
    bytes = out->stdout_text.size();
  }
  state.counters["output_KB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_ForEachRefDirect)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The app's own share of a listing of 10,000 branches: parsing git's two outputs, dating and
// sorting, and the reply's JSON text.
void BM_ParseAndEncode(benchmark::State& state) {
  std::string listing = "*|refs/heads/main|refs/remotes/origin/main|" + std::string(40, 'a') + "\n";
  std::string dates;
  for (int i = 0; i < kSharedTipRefs; ++i) {
    char tip[41];
    std::snprintf(tip, sizeof tip, "%040d", i % 100);
    char line[160];
    std::snprintf(line, sizeof line, " |refs/remotes/origin/feature/b%05d||%s\n", i, tip);
    listing += line;
    if (i < 100) dates += std::string(tip) + "|2024-05-01T12:34:56+02:00|" + std::to_string(1714559696 + i) + "\n";
  }
  size_t bytes = 0;
  for (auto _ : state) {
    Reply r = commands::to_reply(Result<std::vector<branches::Branch>>(branches::parse_branches(listing, dates)));
    bytes = r.body.size();
  }
  state.counters["reply_KB"] = static_cast<double>(bytes) / 1024;
}
BENCHMARK(BM_ParseAndEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
