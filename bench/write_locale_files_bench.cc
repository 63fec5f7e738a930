// write_locale_files as the page calls it (the call's JSON text, the dispatcher with the
// product's command table, the gate, the checks against the expected texts, a flushed temporary
// file renamed over each target, the folder flushed) on 30 files of 1 MB, against a plain
// write-and-rename loop with and without the flushes, which shows what the flushes cost. Beside
// it the same call as the page sends it now: a request frame through the shell's bulk handler.
// bench/ui/webview-save.mjs measures the call from the real page.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstring>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/runtime.h"
#include "bridge/command_table.h"
#include "bridge/dispatcher.h"
#include "shell/bulk.h"

namespace {

using namespace tolvane_lib;
namespace fs = std::filesystem;

constexpr int kFiles = 30;
constexpr size_t kBytes = 1 << 20;

/// 30 files of 1 MB under <tmp>/loc/<lang>/common.json and their two versions.
struct Batch {
  fs::path repo;
  std::vector<std::string> paths;  // repository-relative
  std::string versions[2];
  int on_disk = 0;  ///< the version every file holds now

  Batch() {
    std::string tmpl = (fs::temp_directory_path() / "write_locale_files_bench.XXXXXX").string();
    repo = ::mkdtemp(tmpl.data());
    // A save keeps its record in the repository's git folder.
    fs::create_directories(repo / ".git");
    for (int v = 0; v < 2; ++v) {
      std::string text = "{\n";
      while (text.size() + 40 < kBytes) text += "  \"key" + std::to_string(text.size()) + "\": \"" + char('a' + v) + " text\",\n";
      versions[v] = text + "  \"end\": 1\n}\n";
    }
    for (int i = 0; i < kFiles; ++i) {
      paths.push_back("loc/l" + std::to_string(i) + "/common.json");
      fs::create_directories((repo / paths.back()).parent_path());
      write_plain(repo / paths.back(), versions[0], false);
    }
  }
  ~Batch() { fs::remove_all(repo); }

  static void write_plain(const fs::path& target, const std::string& text, bool flush) {
    const fs::path temp = target.string() + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    for (size_t done = 0; done < text.size();) done += ::write(fd, text.data() + done, text.size() - done);
    if (flush) ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), target.c_str());
    if (flush) {
      int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::fsync(dir);
      ::close(dir);
    }
  }
};

Batch& batch() {
  static Batch b;
  return b;
}

void BM_BridgeWriteLocaleFiles(benchmark::State& state) {
  Batch& b = batch();
  runtime::Runtime rt(runtime::Runtime::Options{.workers = 2});
  commands::Dispatcher dispatcher(commands::command_table(), rt, nullptr);
  // Each call replaces one version by the other, expecting what the previous call left.
  std::string messages[2];
  for (int v = 0; v < 2; ++v) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& path : b.paths) {
      files.push_back({{"path", path}, {"contents", b.versions[1 - v]}, {"expectedContents", b.versions[v]}});
    }
    messages[v] = nlohmann::json{{"cmd", "write_locale_files"},
                                 {"args", {{"repoPath", b.repo.string()}, {"files", files}}}}
                      .dump();
  }
  for (auto _ : state) {
    nlohmann::json call = nlohmann::json::parse(messages[b.on_disk]);
    std::promise<Reply> answered;
    std::future<Reply> reply = answered.get_future();
    dispatcher.dispatch(call["cmd"].get<std::string>(), std::move(call["args"]),
                        [&answered](Reply r) { answered.set_value(std::move(r)); });
    Reply r = reply.get();
    if (!r.ok) {
      state.SkipWithError(r.body.substr(0, 200).c_str());
      break;
    }
    b.on_disk = 1 - b.on_disk;
  }
  state.SetBytesProcessed(state.iterations() * kFiles * kBytes);
}
BENCHMARK(BM_BridgeWriteLocaleFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The call as a request frame read by the bulk handler, in the pieces the shell reads.
void BM_BulkFramedWriteLocaleFiles(benchmark::State& state) {
  Batch& b = batch();
  runtime::Runtime rt(runtime::Runtime::Options{.workers = 2});
  commands::Dispatcher dispatcher(commands::command_table(), rt, nullptr);
  std::string frames[2];
  for (int v = 0; v < 2; ++v) {
    nlohmann::json files = nlohmann::json::array();
    nlohmann::json texts = nlohmann::json::array();
    std::string bytes;
    for (size_t i = 0; i < b.paths.size(); ++i) {
      files.push_back({{"path", b.paths[i]}, {"contents", nullptr}, {"expectedContents", nullptr}});
      texts.push_back({"/files/" + std::to_string(i) + "/contents", b.versions[1 - v].size()});
      texts.push_back({"/files/" + std::to_string(i) + "/expectedContents", b.versions[v].size()});
      bytes += b.versions[1 - v] + b.versions[v];
    }
    const std::string index =
        nlohmann::json{{"args", {{"repoPath", b.repo.string()}, {"files", files}}}, {"texts", texts}}.dump();
    frames[v] = std::string(4, '\0');
    for (int i = 0; i < 4; ++i) frames[v][i] = static_cast<char>((index.size() >> (8 * i)) & 0xFF);
    frames[v] += index + bytes;
  }
  const std::vector<std::string_view> own = {"app://localhost"};
  shell::IpcRouter::CommandHandler commands = [&](const std::string& name, nlohmann::json args, ReplyHandle reply) {
    dispatcher.dispatch_bulk(name, std::move(args), std::move(reply));
  };
  for (auto _ : state) {
    const std::string& frame = frames[b.on_disk];
    size_t at = 0;
    shell::BulkRequest request{"POST", "/ipc/write_locale_files", "app://localhost", ""};
    request.frame = [&](char* out, size_t size) {
      const size_t n = std::min(size, frame.size() - at);
      std::memcpy(out, frame.data() + at, n);
      at += n;
      return n;
    };
    std::promise<shell::BulkResponse> answered;
    std::future<shell::BulkResponse> response = answered.get_future();
    shell::handle_bulk_request(request, own, commands,
                               [&answered](shell::BulkResponse r) { answered.set_value(std::move(r)); });
    shell::BulkResponse r = response.get();
    if (r.status != 200) {
      state.SkipWithError(r.body.substr(0, 200).c_str());
      break;
    }
    b.on_disk = 1 - b.on_disk;
  }
  state.SetBytesProcessed(state.iterations() * kFiles * kBytes);
}
BENCHMARK(BM_BulkFramedWriteLocaleFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Only the JSON text of one call parsed, as the shell does before dispatching it.
void BM_ParseCallOnly(benchmark::State& state) {
  Batch& b = batch();
  nlohmann::json files = nlohmann::json::array();
  for (const auto& path : b.paths) {
    files.push_back({{"path", path}, {"contents", b.versions[1]}, {"expectedContents", b.versions[0]}});
  }
  const std::string message = nlohmann::json{{"cmd", "write_locale_files"}, {"args", {{"files", files}}}}.dump();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(message));
}
BENCHMARK(BM_ParseCallOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void plain_loop(benchmark::State& state, bool flush) {
  Batch& b = batch();
  for (auto _ : state) {
    b.on_disk = 1 - b.on_disk;
    for (const auto& path : b.paths) Batch::write_plain(b.repo / path, b.versions[b.on_disk], flush);
  }
  state.SetBytesProcessed(state.iterations() * kFiles * kBytes);
}

/// open, write, close, rename: no check, no flush.
void BM_PlainWriteRename(benchmark::State& state) { plain_loop(state, false); }
BENCHMARK(BM_PlainWriteRename)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The same with the file and its folder flushed, as the command does.
void BM_PlainWriteRenameFsync(benchmark::State& state) { plain_loop(state, true); }
BENCHMARK(BM_PlainWriteRenameFsync)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
