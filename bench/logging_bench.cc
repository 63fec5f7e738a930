/*
 * Times logging from both ends: calls that the level filter drops, and the work done for an event
 * that is written. The dropped calls go through the process-wide functions and rely on no pipeline
 * being installed there. Formatting a line and rendering JSON fields are timed alone, then a full
 * emit runs on a pipeline object the benchmark makes for itself. That last one writes to a
 * temporary folder, which is removed after the pipeline is given up.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "logging/log_event.h"
#include "logging/logging.h"

namespace {

using tolvane_lib::logging::Field;
using tolvane_lib::logging::Level;
using tolvane_lib::logging::Options;
using tolvane_lib::logging::Pipeline;

// Stands in for the terminal, so that its speed stays out of the emit figure. DoNotOptimize keeps
// the finished line from being optimised away.
class NullConsole final : public tolvane_lib::logging::ConsoleSink {
 public:
  void write_line(std::string_view line) override { benchmark::DoNotOptimize(line.data()); }
};

// Nothing is installed in this process, so every event is below the filter.
void BM_DisabledLog(benchmark::State& state) {
  for (auto _ : state) {
    tolvane_lib::logging::log(Level::Debug, "tolvane_lib::bench", "never formatted");
  }
}
BENCHMARK(BM_DisabledLog);

void BM_Enabled(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tolvane_lib::logging::enabled(Level::Debug));
}
BENCHMARK(BM_Enabled);

void BM_DisabledLogEvent(benchmark::State& state) {
  // Built once outside the loop, so the figure holds the dropped call and not the making of the
  // JSON.
  const std::optional<nlohmann::json> fields = nlohmann::json{{"stack", "a\nb"}, {"n", 1}};
  for (auto _ : state) {
    tolvane_lib::commands::log_event(Level::Debug, "ui.render", fields);
  }
}
BENCHMARK(BM_DisabledLogEvent);

void BM_FormatLine(benchmark::State& state) {
  const std::vector<Field> fields = {{"message", "checked out"}, {"branch", "main"},
                                     {"repo", "/home/u/src/app"}};
  // One timestamp serves every iteration, which keeps reading the clock out of the formatting
  // cost.
  const auto now = std::chrono::system_clock::now();
  const bool colour = state.range(0) != 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tolvane_lib::logging::format_line(
        now, Level::Info, "tolvane_lib::checkout", fields, colour));
  }
}
// Argument 0 formats plain lines and 1 coloured ones.
BENCHMARK(BM_FormatLine)->Arg(0)->Arg(1);

void BM_RenderFields(benchmark::State& state) {
  // Within the raw string \n is a JSON escape; parsing turns it into a real line break, so the
  // stack fields hold several lines.
  const std::optional<nlohmann::json> fields = nlohmann::json::parse(
      R"json({"message": "x is undefined", "stack": "at a (app.js:1:2)\nat b (app.js:3:4)",
          "componentStack": "\n    in Editor\n    in App", "count": 3})json");
  for (auto _ : state) {
    benchmark::DoNotOptimize(tolvane_lib::commands::render_fields(fields));
  }
}
BENCHMARK(BM_RenderFields);

// The emitting thread's cost with the file output on: filter, two formats, console, queue.
void BM_EmitWithFile(benchmark::State& state) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tolvane-log-bench-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
  const std::filesystem::path dir = ::mkdtemp(pattern.data());
  Options options;
  options.filter = "info";
  options.colour = true;
  options.data_dir = dir;
  options.console = std::make_shared<NullConsole>();
  auto pipeline = Pipeline::create(std::move(options)).value();
  const std::vector<Field> fields = {{"message", "saved"}, {"files", "12"}};
  for (auto _ : state) {
    pipeline->emit(Level::Info, "tolvane_lib::commit", fields);
  }
  // The pipeline goes before its folder does; in the other order the folder could vanish while log
  // lines are still being written.
  pipeline = nullptr;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_EmitWithFile);

}  // namespace

BENCHMARK_MAIN();
