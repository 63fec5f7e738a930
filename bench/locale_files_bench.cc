#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bridge/reply_encoding.h"
#include "editor/locale_files.h"
#include "locale_project.h"

namespace {

using tolvane_lib::locale_files::LocaleFile;
using tolvane_lib::locale_files::RealLocaleFs;
using tolvane_lib::locale_files::read_locale_files_with;

// Holding 30 MB of results costs page faults while the allocator still returns freed memory to
// the system; a long-running process soon stops doing so. Compare runs made in one state: run
// each benchmark in its own process (--benchmark_filter) for the cold figures.

using Project = bench_support::LocaleProject;
Project& project() { return bench_support::locale_project(); }

void BM_ReadLocaleFiles(benchmark::State& state) {
  Project& p = project();
  RealLocaleFs fs;
  for (auto _ : state) {
    auto result = read_locale_files_with(fs, p.repo.string(), bench_support::kLocalesDir, "en");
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
        read_locale_files_with(fs, p.repo.string(), bench_support::kLocalesDir, "en"));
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
