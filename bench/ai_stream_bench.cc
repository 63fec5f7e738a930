// The chat's stream handling against its floors:
// - push_line over 10,000 data lines shaped like the model's answers, against a bare
//   nlohmann::json::parse of the same payloads (the ratio is the cost of the SSE framing, the
//   repeated-member check and the event building);
// - a 5,000-line stream from the loopback fake through post_json_sse, against a plain libcurl
//   transfer of the same answer with an empty write callback.

#include <curl/curl.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat_event_sink.h"
#include "ai/gemini_chat.h"
#include "ai/live_http_client.h"
#include "support/fake_gemini.h"

namespace {

using nlohmann::json;
using tolvane_tests::FakeAnswer;
using tolvane_tests::FakeGemini;

/// Every 8th line a function call, the others text pieces of varying length, each with the
/// metadata the service sends beside them.
std::vector<std::string> data_lines(std::size_t count) {
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    json part;
    if (i % 8 == 7) {
      part = json{{"functionCall", {{"name", "get_rows"}, {"args", {{"filter", "missing"}, {"limit", 50}, {"language", "fr"}}}}},
                  {"thoughtSignature", std::string(64, 'S')}};
    } else {
      part = json{{"text", std::string(10 + (i * 37) % 120, static_cast<char>('a' + i % 26)) + " \u00e9t\u00e9"}};
    }
    json envelope{{"candidates", {{{"content", {{"parts", {part}}, {"role", "model"}}}, {"index", 0}}}},
                  {"usageMetadata", {{"promptTokenCount", 1200}, {"candidatesTokenCount", i}, {"totalTokenCount", 1200 + i}}},
                  {"modelVersion", "gemini-flash-latest"},
                  {"responseId", "r" + std::to_string(i)}};
    out.push_back("data: " + envelope.dump());
  }
  return out;
}

const std::vector<std::string>& recorded() {
  static const std::vector<std::string> lines = data_lines(10000);
  return lines;
}

struct CountingSink : tolvane_lib::ai::chat::ChatEventSink {
  void emit(const nlohmann::ordered_json& event) override {
    benchmark::DoNotOptimize(event);
    ++count;
  }
  std::size_t count = 0;
};

void BM_PushLine(benchmark::State& state) {
  const auto& lines = recorded();
  std::size_t bytes = 0;
  for (const auto& l : lines) bytes += l.size();
  for (auto _ : state) {
    tolvane_lib::ai::gemini_chat::StreamAccumulator acc;
    CountingSink sink;
    for (const auto& line : lines) acc.push_line(line, sink);
    if (sink.count != lines.size()) state.SkipWithError("an event is missing");
    benchmark::DoNotOptimize(acc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PushLine)->Unit(benchmark::kMillisecond);

void BM_BareParse(benchmark::State& state) {
  const auto& lines = recorded();
  std::vector<std::string_view> payloads;
  std::size_t bytes = 0;
  for (const auto& l : lines) {
    payloads.push_back(std::string_view(l).substr(6));
    bytes += l.size();
  }
  for (auto _ : state) {
    for (auto payload : payloads) benchmark::DoNotOptimize(json::parse(payload));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

/// 2,500 events, each a data line and a blank line: a 5,000-line answer.
FakeAnswer stream_answer() {
  static const std::string body = [] {
    std::string all;
    const auto lines = data_lines(2500);
    for (const auto& line : lines) all += line + "\n\n";
    return all;
  }();
  FakeAnswer answer;
  answer.headers = {{"Content-Type", "text/event-stream"}};
  // Pieces of 16 KiB, as a server flushes them.
  for (std::size_t at = 0; at < body.size(); at += 16384) answer.chunks.push_back({body.substr(at, 16384), {}});
  return answer;
}

FakeGemini& fake() {
  static FakeGemini server;
  return server;
}

void BM_PostJsonSse(benchmark::State& state) {
  tolvane_lib::ai::gemini::LiveHttpClient client(fake().ca_file().string());
  const std::string url = "https://" + fake().host() + "/v1beta/models/m:streamGenerateContent?alt=sse";
  for (auto _ : state) {
    state.PauseTiming();
    fake().push(stream_answer());
    state.ResumeTiming();
    std::size_t lines = 0;
    auto status = client.post_json_sse(url, {{"x-goog-api-key", "k"}}, json::object(),
                                       [&](std::string line) {
                                         benchmark::DoNotOptimize(line);
                                         ++lines;
                                       });
    if (!status || *status != 200 || lines != 5000) state.SkipWithError("stream failed");
  }
}
BENCHMARK(BM_PostJsonSse)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_CurlEmptyWrite(benchmark::State& state) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string url = "https://" + fake().host() + "/v1beta/models/m:streamGenerateContent?alt=sse";
  const std::string ca = fake().ca_file().string();
  for (auto _ : state) {
    state.PauseTiming();
    fake().push(stream_answer());
    state.ResumeTiming();
    CURL* easy = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    CURLcode code = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    if (code != CURLE_OK || status != 200) state.SkipWithError("transfer failed");
  }
}
BENCHMARK(BM_CurlEmptyWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
