// One batch suggestion of 12 cells as a bulk translation sends it (a new client per call, as each
// command builds one) against the loopback fake answering at once: with the fake keeping
// connections, as the real service does, and with the fake closing each one, which makes every
// call a new TCP and TLS handshake. The difference is what connection reuse saves per call;
// bench/ui/ai-bulk.mjs measures whole runs through the real executable.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "ai/gemini.h"
#include "ai/live_http_client.h"
#include "support/fake_gemini.h"

namespace {

using tolvane_tests::FakeGemini;
namespace gemini = tolvane_lib::ai::gemini;
namespace provider = tolvane_lib::ai::provider;

provider::BatchSuggestRequest batch() {
  provider::BatchSuggestRequest request;
  request.provider = "gemini";
  request.source_lang = "en";
  request.target_lang = "fr";
  for (int i = 0; i < 12; ++i) {
    request.items.push_back({"Source text number " + std::to_string(i), std::nullopt, "key" + std::to_string(i), "common",
                             std::nullopt});
  }
  return request;
}

void calls(benchmark::State& state, bool keep_alive) {
  FakeGemini::Options options;
  options.automatic = true;
  options.keep_alive = keep_alive;
  FakeGemini fake(options);
  const provider::BatchSuggestRequest request = batch();
  for (auto _ : state) {
    gemini::GeminiProvider client(std::make_unique<gemini::LiveHttpClient>(fake.ca_file().string()), fake.host());
    auto texts = client.suggest_batch("bench-key", request);
    if (!texts || texts->size() != 12) {
      state.SkipWithError("batch failed");
      break;
    }
  }
  state.counters["connections"] = fake.connections();
}

void BM_BatchCallKeptConnection(benchmark::State& state) { calls(state, true); }
BENCHMARK(BM_BatchCallKeptConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BatchCallNewConnection(benchmark::State& state) { calls(state, false); }
BENCHMARK(BM_BatchCallNewConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
