#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "locale_files.h"

namespace {

namespace fs = std::filesystem;
using tolvane_lib::locale_files::LocaleFile;
using tolvane_lib::locale_files::RealLocaleFs;
using tolvane_lib::locale_files::read_locale_files_with;

constexpr int kLanguages = 30;
constexpr int kNamespaces = 10;
constexpr int kKeys = 2000;

// Holding 30 MB of results costs page faults while the allocator still returns freed memory to
// the system; a long-running process soon stops doing so. Compare runs made in one state: run
// each benchmark in its own process (--benchmark_filter) for the cold figures.

/// A generated project: 30 languages × 10 namespaces × 2,000 keys, nested, with plural groups.
struct Project {
  fs::path repo;
  std::vector<std::string> files;
  int64_t bytes = 0;

  Project() {
    std::string tmpl = (fs::temp_directory_path() / "locale_files_bench.XXXXXX").string();
    repo = ::mkdtemp(tmpl.data());
    static const char* const kCodes[kLanguages] = {
        "ar", "bg", "cs", "da", "de", "el", "en", "es", "es-419", "fi",
        "fr", "he", "hi", "hu", "id", "it", "ja", "ko", "nb", "nl",
        "pl", "pt", "pt-BR", "ro", "ru", "sv", "th", "tr", "uk", "zh-Hant"};
    for (int l = 0; l < kLanguages; ++l) {
      const fs::path dir = repo / "src/locales" / kCodes[l];
      fs::create_directories(dir);
      for (int n = 0; n < kNamespaces; ++n) {
        nlohmann::ordered_json doc = nlohmann::ordered_json::object();
        for (int k = 0; k < kKeys; ++k) {
          auto& section = doc["section" + std::to_string(k / 100)];
          auto& group = section["group" + std::to_string(k / 20 % 5)];
          const std::string key = "key" + std::to_string(k);
          const std::string text = std::string(kCodes[l]) + " text for " + key +
                                   (k % 7 == 0 ? " — caf\xC3\xA9 \xE2\x9C\x93" : "");
          if (k % 10 == 0) {
            group[key + "_one"] = "{{count}} item: " + text;
            group[key + "_other"] = "{{count}} items: " + text;
          } else {
            group[key] = text;
          }
        }
        const fs::path file = dir / ("ns" + std::to_string(n) + ".json");
        const std::string out = doc.dump(2) + "\n";
        std::ofstream(file, std::ios::binary) << out;
        files.push_back(file.string());
        bytes += static_cast<int64_t>(out.size());
      }
    }
  }
  ~Project() {
    std::error_code ec;
    fs::remove_all(repo, ec);
  }
};

Project& project() {
  static Project p;
  return p;
}

void BM_ReadLocaleFiles(benchmark::State& state) {
  Project& p = project();
  RealLocaleFs fs;
  for (auto _ : state) {
    auto result = read_locale_files_with(fs, p.repo.string(), "src/locales", "en");
    if (!result || result->size() != p.files.size()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * p.bytes);
}
BENCHMARK(BM_ReadLocaleFiles)->Unit(benchmark::kMillisecond);

/// What the command hands to the bridge: the read plus the reply's JSON text.
void BM_ReadLocaleFilesReply(benchmark::State& state) {
  Project& p = project();
  RealLocaleFs fs;
  for (auto _ : state) {
    tolvane_lib::Reply reply = tolvane_lib::commands::to_reply(
        read_locale_files_with(fs, p.repo.string(), "src/locales", "en"));
    if (!reply.ok) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(state.iterations() * p.bytes);
}
BENCHMARK(BM_ReadLocaleFilesReply)->Unit(benchmark::kMillisecond);

/// The `cat` baseline: open and read() every file of the same list into one buffer.
void BM_CatBaseline(benchmark::State& state) {
  Project& p = project();
  std::vector<char> buf(1 << 16);
  for (auto _ : state) {
    int64_t total = 0;
    for (const auto& file : p.files) {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) state.SkipWithError("open failed");
      ssize_t n;
      while ((n = ::read(fd, buf.data(), buf.size())) > 0) total += n;
      ::close(fd);
    }
    if (total != p.bytes) state.SkipWithError("short read");
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * p.bytes);
}
BENCHMARK(BM_CatBaseline)->Unit(benchmark::kMillisecond);

/// `cat` that keeps what it read: every file into a string of its own, all held at once,
/// which is the memory the reader's result needs anyway.
void BM_CatIntoMemory(benchmark::State& state) {
  Project& p = project();
  for (auto _ : state) {
    std::vector<std::string> contents;
    contents.reserve(p.files.size());
    for (const auto& file : p.files) {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) state.SkipWithError("open failed");
      std::string data(static_cast<size_t>(::lseek(fd, 0, SEEK_END)), '\0');
      if (::pread(fd, data.data(), data.size(), 0) != static_cast<ssize_t>(data.size())) {
        state.SkipWithError("short read");
      }
      ::close(fd);
      contents.push_back(std::move(data));
    }
    benchmark::DoNotOptimize(contents);
  }
  state.SetBytesProcessed(state.iterations() * p.bytes);
}
BENCHMARK(BM_CatIntoMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
