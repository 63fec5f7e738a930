// The first entry into a pull request, and bringing back a kept commit, read the project's locale
// files at a revision. On a repository of 2,400 locale files: the git runs and the time of the
// batched read (read_locales_at_ref) for 240 and for 2,400 files, as a ratio, beside the runs of
// one read_locale_at_ref per file; and the 2,400-file read with `* text eol=crlf` in the
// attributes and with one file holding U+FFFD, beside the plain files.
// Run: build/bench/git_base_read_bench
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "git/git_show.h"

namespace {

using namespace tolvane_lib;
namespace fs = std::filesystem;

class CountingProcess : public process::Process {
 public:
  process::RunResult run_with(const std::string& program, const std::vector<std::string>& args,
                              const std::optional<fs::path>& cwd, const process::RunOptions& options) const override {
    ++runs;
    return system_.run_with(program, args, cwd, options);
  }
  mutable int runs = 0;

 private:
  process::SystemProcess system_;
};

void git(const fs::path& repo, std::vector<std::string> args) {
  args.insert(args.begin(), {"-C", repo.string()});
  auto out = process::SystemProcess{}.run("git", args, std::nullopt);
  if (!out || out->code != 0) {
    std::fprintf(stderr, "git failed: %s\n", out ? out->stderr_text.c_str() : "cannot start");
    std::exit(1);
  }
}

/// 40 languages × 60 namespaces, about 2 kB each, committed on main; with `replacement`, the
/// first file's last text holds U+FFFD.
std::vector<std::string> make_repo(const fs::path& repo, bool replacement = false) {
  fs::create_directories(repo);
  git(repo, {"init", "--quiet", "--initial-branch=main"});
  std::vector<std::string> paths;
  for (int l = 0; l < 40; ++l) {
    for (int n = 0; n < 60; ++n) {
      const std::string path = "locales/l" + std::to_string(l) + "/ns" + std::to_string(n) + ".json";
      fs::create_directories((repo / path).parent_path());
      std::ofstream out(repo / path);
      out << "{\n";
      for (int k = 0; k < 40; ++k) out << "  \"key" << k << "\": \"Text " << k << " of " << path << "\",\n";
      out << "  \"last\": \"" << (replacement && paths.empty() ? "\xEF\xBF\xBD" : "end") << "\"\n}\n";
      paths.push_back(path);
    }
  }
  git(repo, {"add", "--all"});
  git(repo, {"-c", "user.name=Bench", "-c", "user.email=bench@example.invalid", "commit", "--quiet", "-m", "Locales"});
  return paths;
}

struct Figures {
  int runs = 0;
  double ms = 0;
};

Figures batched(const std::string& repo, const std::vector<std::string>& paths) {
  CountingProcess counting;
  const auto start = std::chrono::steady_clock::now();
  auto texts = git_show::read_locales_at_ref_with(counting, repo, "locales", paths, "main");
  const auto end = std::chrono::steady_clock::now();
  if (!texts || texts->size() != paths.size() || !texts->back()) std::exit(1);
  return {counting.runs, std::chrono::duration<double, std::milli>(end - start).count()};
}

Figures one_by_one(const std::string& repo, const std::vector<std::string>& paths) {
  CountingProcess counting;
  const auto start = std::chrono::steady_clock::now();
  for (const auto& path : paths) {
    if (!git_show::read_locale_at_ref_with(counting, repo, "locales", path, "main")) std::exit(1);
  }
  const auto end = std::chrono::steady_clock::now();
  return {counting.runs, std::chrono::duration<double, std::milli>(end - start).count()};
}

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / ("tolvane-base-read-" + std::to_string(::getpid()));
  const std::vector<std::string> all = make_repo(root);
  const std::vector<std::string> tenth(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(all.size() / 10));
  batched(root.string(), tenth);  // warm the object store's caches
  const Figures small = batched(root.string(), tenth);
  const Figures big = batched(root.string(), all);
  const Figures single_small = one_by_one(root.string(), tenth);
  const Figures single_big = one_by_one(root.string(), all);
  std::printf("batched read, %zu files: %d git runs, %.0f ms\n", tenth.size(), small.runs, small.ms);
  std::printf("batched read, %zu files: %d git runs, %.0f ms\n", all.size(), big.runs, big.ms);
  std::printf("git runs %zu files / %zu files: %.2f (goal: does not grow, 1.00)\n", all.size(), tenth.size(),
              static_cast<double>(big.runs) / small.runs);
  std::printf("one read per file, %zu files: %d git runs, %.0f ms; %zu files: %d git runs, %.0f ms\n", tenth.size(),
              single_small.runs, single_small.ms, all.size(), single_big.runs, single_big.ms);
  std::printf("time of the %zu-file read, batched / one per file: %.3f\n", all.size(), big.ms / single_big.ms);

  // Attributes and bytes that change what checkout writes: the read stays one batch.
  { std::ofstream(root / ".gitattributes") << "* text eol=crlf\n"; }
  const Figures crlf = batched(root.string(), all);
  fs::remove(root / ".gitattributes");
  const fs::path odd = root.string() + "-fffd";
  make_repo(odd, true);
  batched(odd.string(), tenth);
  const Figures fffd = batched(odd.string(), all);
  const Figures plain = batched(root.string(), all);
  std::printf("batched read, %zu files, plain: %d git runs, %.0f ms\n", all.size(), plain.runs, plain.ms);
  std::printf("batched read, %zu files, * text eol=crlf: %d git runs, %.0f ms (time / plain: %.2f)\n", all.size(), crlf.runs,
              crlf.ms, crlf.ms / plain.ms);
  std::printf("batched read, %zu files, one holding U+FFFD: %d git runs, %.0f ms (time / plain: %.2f)\n", all.size(), fffd.runs,
              fffd.ms, fffd.ms / plain.ms);
  fs::remove_all(root);
  fs::remove_all(odd);
  return 0;
}
