#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/kv_store.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tolvane_lib::KvStore;
using tolvane_lib::KvStoreOptions;
using tolvane_lib::RealKvFs;

/// A settings object of a busy user: `scopes` editor scopes with 200 drafts each.
json settings_root(int scopes) {
  json drafts = json::object();
  for (int s = 0; s < scopes; ++s) {
    json cells = json::object();
    for (int c = 0; c < 200; ++c) {
      cells["de::common:section.key_" + std::to_string(c)] = "Übersetzung Nummer " + std::to_string(c);
    }
    drafts["/home/u/.local/share/io.brindlecot.tolvane/repos/acme/app-" + std::to_string(s) + "::main::web"] =
        std::move(cells);
  }
  return json{{"schemaVersion", 3}, {"managedClones", json::array()}, {"editorDrafts", std::move(drafts)}};
}

struct TempStore {
  fs::path dir;
  std::shared_ptr<KvStore> store;
  explicit TempStore(std::chrono::milliseconds autosave) {
    std::string tmpl = (fs::temp_directory_path() / "kv_store_bench.XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    KvStoreOptions options;
    options.autosave_delay = autosave;
    store = *KvStore::open(dir / "settings.json", std::make_shared<RealKvFs>(), options);
  }
  ~TempStore() {
    store.reset();
    fs::remove_all(dir);
  }
};

// The interface's save path: set "root" to the whole object, then write the file (fsync included).
void BM_SetRootAndSave(benchmark::State& state) {
  TempStore t(std::chrono::milliseconds(0));
  json root = settings_root(static_cast<int>(state.range(0)));
  const auto bytes = root.dump(2).size();
  for (auto _ : state) {
    t.store->set("root", root);
    auto saved = t.store->save();
    if (!saved) state.SkipWithError(saved.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SetRootAndSave)->Arg(1)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);

// A read of the whole settings object under the store's lock, as a command body does.
void BM_GetRoot(benchmark::State& state) {
  TempStore t(std::chrono::milliseconds(0));
  t.store->set("root", settings_root(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(t.store->get("root"));
}
BENCHMARK(BM_GetRoot)->Arg(1)->Arg(25)->Arg(100)->Unit(benchmark::kMicrosecond);

// One small set with the autosave timer armed: the cost the interface pays per change.
void BM_SetWithAutosaveArmed(benchmark::State& state) {
  TempStore t(std::chrono::milliseconds(100));
  int i = 0;
  for (auto _ : state) t.store->set("aiChatWidth", ++i);
}
BENCHMARK(BM_SetWithAutosaveArmed)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
