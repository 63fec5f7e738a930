#include "git/tip_dates.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "git/branches.h"
#include "support/fake_process.h"
#include "support/git_fixture.h"
#include "support/temp_dir.h"

namespace tolvane_lib::branches {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::FakeProcess;
using tolvane_tests::GitFixture;
using tolvane_tests::TempDir;

const std::string kListing =
    "git -C /r for-each-ref --format=%(HEAD)|%(refname)|%(upstream)|%(objectname) refs/heads refs/remotes";
const std::string kDates = "git -C /r rev-list --no-walk=unsorted --ignore-missing --format=%H|%cI|%ct --stdin";

/// A kept file in memory that outlives the caches reading it (as the disk outlives a run), and
/// can refuse reads and writes.
struct MemoryFile {
  std::optional<std::string> text;
  bool fail_writes = false;
  int appends = 0;
  int replaces = 0;
  std::atomic<int> reads = 0;
};

class FakeTipDateFile final : public TipDateFile {
 public:
  explicit FakeTipDateFile(MemoryFile& file) : file_(file) {}
  std::optional<std::string> read() override {
    ++file_.reads;
    return file_.text;
  }
  bool append(std::string_view lines) override {
    if (file_.fail_writes) return false;
    ++file_.appends;
    file_.text = file_.text.value_or("") + std::string(lines);
    return true;
  }
  bool replace(std::string_view lines) override {
    if (file_.fail_writes) return false;
    ++file_.replaces;
    file_.text = std::string(lines);
    return true;
  }

 private:
  MemoryFile& file_;
};

/// A run of the app: a cache of its own over the kept file.
std::unique_ptr<TipDateCache> run_over(MemoryFile& file, std::size_t capacity = TipDateCache::kDefaultCapacity) {
  auto cache = std::make_unique<TipDateCache>(capacity);
  cache->keep_in(std::make_unique<FakeTipDateFile>(file));
  return cache;
}

std::map<std::string, TipDate> as_map(const std::vector<std::pair<std::string, TipDate>>& lines) {
  return {lines.begin(), lines.end()};
}

TEST(TipDateLines, WrittenAndReadBack) {
  EXPECT_EQ(tip_date_line("abc", {"2024-01-01T00:00:00+00:00", 1704067200}), "abc|2024-01-01T00:00:00+00:00|1704067200\n");
  EXPECT_EQ(tip_date_line("abc", {"", std::nullopt}), "abc||\n");
  const struct {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, TipDate>> want;
  } cases[] = {
      {"empty", "", {}},
      {"two lines", "a|A|1\nb|B|2\n", {{"a", {"A", 1}}, {"b", {"B", 2}}}},
      {"no date", "a||\n", {{"a", {"", std::nullopt}}}},
      {"negative seconds", "a|A|-5\n", {{"a", {"A", -5}}}},
      {"a torn last line is left out", "a|A|1\nb|B|2", {{"a", {"A", 1}}}},
      {"a torn only line", "a|A|1", {}},
      {"no tip", "|A|1\nb|B|2\n", {{"b", {"B", 2}}}},
      {"too few fields", "a|A\nb|B|2\n", {{"b", {"B", 2}}}},
      {"too many fields", "a|A|1|x\nb|B|2\n", {{"b", {"B", 2}}}},
      {"seconds that are not a number", "a|A|1x\nc|C|z\nb|B|2\n", {{"b", {"B", 2}}}},
      {"carriage returns", "a|A|1\r\n", {{"a", {"A", 1}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_tip_date_lines(c.text), c.want) << c.name;
}

// A later run starts from what earlier runs learnt: only tips it has never seen are read from
// git, and each is written to the file once.
TEST(TipDateCache, KeptBetweenRunsOfTheApp) {
  const std::string x = "x|2024-01-01T00:00:00+00:00|1704067200\n";
  const std::string y = "y|2024-02-01T00:00:00+00:00|1706745600\n";
  const std::string z = "z|2023-12-01T00:00:00-05:00|1701406800\n";
  MemoryFile file;
  const struct {
    const char* name;
    bool restart;  // a new run of the app before this listing
    std::string rows;
    std::string dates;                 // git's answer to the date read
    std::optional<std::string> asked;  // the tips the date read gets; none: no date read
    std::string want;                  // names, then each branch's date
    std::map<std::string, TipDate> kept;  // the file's dates afterwards
  } steps[] = {
      {"the first run dates every tip", false, " |refs/heads/a||x\n |refs/heads/b||y\n", "commit x\n" + x + "commit y\n" + y,
       "x\ny\n", "b=2024-02-01T00:00:00+00:00,a=2024-01-01T00:00:00+00:00",
       {{"x", {"2024-01-01T00:00:00+00:00", 1704067200}}, {"y", {"2024-02-01T00:00:00+00:00", 1706745600}}}},
      {"a later run reads none of them", true, " |refs/heads/a||x\n |refs/heads/b||y\n", "", std::nullopt,
       "b=2024-02-01T00:00:00+00:00,a=2024-01-01T00:00:00+00:00",
       {{"x", {"2024-01-01T00:00:00+00:00", 1704067200}}, {"y", {"2024-02-01T00:00:00+00:00", 1706745600}}}},
      // b was moved to another commit: its kept date belongs to its old tip.
      {"a branch moved to another commit is dated anew", true, " |refs/heads/a||x\n |refs/heads/b||z\n",
       "commit z\n" + z, "z\n", "a=2024-01-01T00:00:00+00:00,b=2023-12-01T00:00:00-05:00",
       {{"x", {"2024-01-01T00:00:00+00:00", 1704067200}},
        {"y", {"2024-02-01T00:00:00+00:00", 1706745600}},
        {"z", {"2023-12-01T00:00:00-05:00", 1701406800}}}},
      {"and keeps that date in the next run", true, " |refs/heads/b||z\n |refs/remotes/origin/b||y\n", "",
       std::nullopt, "origin/b=2024-02-01T00:00:00+00:00,b=2023-12-01T00:00:00-05:00",
       {{"x", {"2024-01-01T00:00:00+00:00", 1704067200}},
        {"y", {"2024-02-01T00:00:00+00:00", 1706745600}},
        {"z", {"2023-12-01T00:00:00-05:00", 1701406800}}}},
  };
  std::unique_ptr<TipDateCache> cache = run_over(file);
  for (const auto& step : steps) {
    if (step.restart) cache = run_over(file);
    FakeProcess process;
    process.answer(kListing, step.rows);
    if (step.asked) process.answer(kDates, step.dates);
    auto got = list_branches_with(process, "/r", *cache);
    ASSERT_TRUE(got.has_value()) << step.name;
    std::string listed;
    for (const Branch& b : *got) listed += (listed.empty() ? "" : ",") + b.name + "=" + b.last_commit_date;
    EXPECT_EQ(listed, step.want) << step.name;
    ASSERT_EQ(process.calls().size(), step.asked ? 2u : 1u) << step.name;
    if (step.asked) {
      EXPECT_EQ(process.calls()[1].input, *step.asked) << step.name;
    }
    ASSERT_TRUE(file.text.has_value()) << step.name;
    EXPECT_EQ(as_map(read_tip_date_lines(*file.text)), step.kept) << step.name;
  }
  // Each date was written once, with one write per listing that learnt any.
  EXPECT_EQ(read_tip_date_lines(*file.text).size(), 3u);
  EXPECT_EQ(file.appends + file.replaces, 2);
}

TEST(TipDateCache, AFileItCannotUse) {
  const struct {
    const char* name;
    std::optional<std::string> text;  // the file before the run; none: unreadable or missing
    bool fail_writes;
    std::optional<std::map<std::string, TipDate>> after;  // the file's dates after two were learnt
    size_t held;                                          // what the cache holds afterwards
  } cases[] = {
      {"missing: written afresh", std::nullopt, false, {{{"a", {"A", 1}}, {"b", {"B", 2}}}}, 2},
      {"empty: written to", "", false, {{{"a", {"A", 1}}, {"b", {"B", 2}}}}, 2},
      {"unreadable and unwritable: dates held for this run", std::nullopt, true, std::nullopt, 2},
      {"damaged lines are passed over", "junk\na|A|1\n", false, {{{"a", {"A", 1}}, {"b", {"B", 2}}}}, 2},
      // Appended after it, the next line would be joined to it.
      {"a torn last line: written afresh", "a|A|1\nb|B", false, {{{"a", {"A", 1}}, {"b", {"B", 2}}}}, 2},
      {"writes fail: dates held for this run", "c|C|3\n", true, {{{"c", {"C", 3}}}}, 3},
  };
  for (const auto& c : cases) {
    MemoryFile file{c.text, c.fail_writes};
    auto cache = run_over(file);
    cache->add_all({{"a", {"A", 1}}, {"b", {"B", 2}}});
    EXPECT_EQ(file.text.has_value(), c.after.has_value()) << c.name;
    if (file.text && c.after) {
      EXPECT_EQ(as_map(read_tip_date_lines(*file.text)), *c.after) << c.name;
    }
    EXPECT_EQ(cache->size(), c.held) << c.name;
    ASSERT_TRUE(cache->find("b").has_value()) << c.name;
    EXPECT_EQ(*cache->find("b"), (TipDate{"B", 2})) << c.name;
    // What is on file is what the next run finds.
    if (c.after) {
      auto next = run_over(file);
      EXPECT_EQ(next->find("b").has_value(), c.after->contains("b")) << c.name;
      EXPECT_EQ(next->size(), c.after->size()) << c.name;
    }
  }
}

// Past its capacity the cache starts afresh, and so does its file: it never holds more than
// the capacity, however many runs add to it.
TEST(TipDateCache, TheFileStartsAfreshWithTheCache) {
  using Dates = std::map<std::string, TipDate>;
  MemoryFile file{""};
  auto cache = run_over(file, 2);
  cache->add_all({{"a", {"A", 1}}, {"b", {"B", 2}}});
  EXPECT_EQ(file.text, "a|A|1\nb|B|2\n");
  cache->add_all({{"c", {"C", 3}}});
  EXPECT_EQ(file.text, "c|C|3\n");
  EXPECT_EQ(cache->size(), 1u);
  cache = run_over(file, 2);
  cache->add_all({{"d", {"D", 4}}});
  EXPECT_EQ(file.text, "c|C|3\nd|D|4\n");
  cache = run_over(file, 2);
  cache->add_all({{"e", {"E", 5}}});
  EXPECT_EQ(as_map(read_tip_date_lines(*file.text)), (Dates{{"e", {"E", 5}}}));
  // A file longer than the capacity (kept by a build with a larger one) is cut back on the
  // next write.
  file.text = "a|A|1\nb|B|2\nc|C|3\n";
  cache = run_over(file, 2);
  EXPECT_EQ(cache->size(), 1u);
  cache->add_all({{"e", {"E", 5}}});
  EXPECT_EQ(as_map(read_tip_date_lines(*file.text)), (Dates{{"c", {"C", 3}}, {"e", {"E", 5}}}));
}

// Read at the start of a run, the kept dates are ready for the first listing, which reads the
// file no more; a cache whose file is read in the background answers as one read on first use.
TEST(TipDateCache, ReadInTheBackground) {
  const struct {
    const char* name;
    std::optional<std::string> text;
    std::optional<TipDate> a;  // what a find of "a" answers
    size_t held;
  } cases[] = {
      {"kept dates", "a|A|1\nb|B|2\n", TipDate{"A", 1}, 2},
      {"no file", std::nullopt, std::nullopt, 0},
      {"an empty file", "", std::nullopt, 0},
      {"damaged lines and a torn one", "junk\na|A|1\nb|B", TipDate{"A", 1}, 1},
  };
  for (const auto& c : cases) {
    MemoryFile file{c.text};
    auto cache = run_over(file);
    cache->load_in_background();
    for (int i = 0; i < 500 && file.reads.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(file.reads.load(), 1) << c.name << ": read before any listing";
    EXPECT_EQ(cache->find("a"), c.a) << c.name;
    EXPECT_EQ(cache->size(), c.held) << c.name;
    cache->load_in_background();
    cache->add_all({{"c", {"C", 3}}});
    EXPECT_EQ(file.reads.load(), 1) << c.name << ": read once";
    auto next = run_over(file);
    EXPECT_EQ(next->find("c"), (TipDate{"C", 3})) << c.name << ": learnt dates kept";
    EXPECT_EQ(next->find("a"), c.a) << c.name;
  }
  // Destroyed while its file is being read: it waits for the read.
  MemoryFile file{"a|A|1\n"};
  { run_over(file)->load_in_background(); }
}

TEST(TipDateFileOnDisk, AppendsReplacesAndReads) {
  TempDir dir;
  TipDateFileOnDisk file(dir.path() / "not-yet" / kTipDatesFile);
  EXPECT_EQ(file.read(), std::nullopt);
  EXPECT_TRUE(file.append("a|A|1\n"));
  EXPECT_TRUE(file.append("b|B|2\n"));
  EXPECT_EQ(file.read(), "a|A|1\nb|B|2\n");
  EXPECT_TRUE(file.replace("c|C|3\n"));
  EXPECT_EQ(file.read(), "c|C|3\n");
  // A folder in the file's place: nothing can be kept, and nothing fails.
  TipDateFileOnDisk blocked(dir.path());
  EXPECT_EQ(blocked.read(), std::nullopt);
  EXPECT_FALSE(blocked.append("a|A|1\n"));
  EXPECT_FALSE(blocked.replace("a|A|1\n"));
}

/// The real process, with the tips each date read was asked for.
class CountingProcess final : public process::Process {
 public:
  process::RunResult run_with(const std::string& program, const std::vector<std::string>& args,
                              const std::optional<fs::path>& cwd, const process::RunOptions& options) const override {
    if (std::find(args.begin(), args.end(), "rev-list") != args.end()) {
      asked.push_back(options.input ? std::string(*options.input) : "");
    }
    return real_.run_with(program, args, cwd, options);
  }
  mutable std::vector<std::string> asked;

 private:
  process::SystemProcess real_;
};

std::string names_of(const std::vector<Branch>& branches) {
  std::string out;
  for (const Branch& b : branches) out += (out.empty() ? "" : ",") + b.name;
  return out;
}

// With a real repository and the file on disk: a new run dates nothing it knows, and after a
// fetch that adds and deletes branches the list is right, with only the new tips dated.
TEST(TipDateCacheRepo, ListsRightAcrossRunsAndFetches) {
  GitFixture git;
  TempDir data;
  const fs::path kept = data.path() / kTipDatesFile;
  fs::path repo = git.make_repo("app");
  fs::path other = git.clone(git.root() / "app.git", "other");
  git.git(other, {"commit", "--quiet", "--allow-empty", "-m", "one"});
  git.git(other, {"push", "--quiet", "origin", "HEAD:one"});
  git.git(other, {"commit", "--quiet", "--allow-empty", "-m", "two"});
  git.git(other, {"push", "--quiet", "origin", "HEAD:two"});
  ASSERT_TRUE(fetch_remote_refs(repo.string()).has_value());

  auto run = [&] {
    auto cache = std::make_unique<TipDateCache>();
    cache->keep_in(std::make_unique<TipDateFileOnDisk>(kept));
    return cache;
  };
  auto list = [&](TipDateCache& cache, CountingProcess& process) {
    auto got = list_branches_with(process, repo.string(), cache);
    if (!got) {
      ADD_FAILURE() << to_json(got.error()).dump();
      return std::string();
    }
    for (const Branch& b : *got) EXPECT_EQ(b.last_commit_date, GitFixture::kDate) << b.name;
    return names_of(*got);
  };

  auto first = run();
  CountingProcess p1;
  EXPECT_EQ(list(*first, p1), "main,origin/main,origin/one,origin/two");
  ASSERT_EQ(p1.asked.size(), 1u);
  const std::string main_tip = git.rev(repo, "main");
  const std::string one = git.rev(repo, "origin/one");
  const std::string two = git.rev(repo, "origin/two");
  EXPECT_EQ(p1.asked[0], main_tip + "\n" + one + "\n" + two + "\n");

  auto second = run();
  CountingProcess p2;
  EXPECT_EQ(list(*second, p2), "main,origin/main,origin/one,origin/two");
  EXPECT_TRUE(p2.asked.empty());

  git.git(other, {"push", "--quiet", "origin", "--delete", "one"});
  git.git(other, {"commit", "--quiet", "--allow-empty", "-m", "three"});
  git.git(other, {"push", "--quiet", "origin", "HEAD:three", "HEAD:two"});
  ASSERT_TRUE(fetch_remote_refs(repo.string()).has_value());
  CountingProcess p3;
  EXPECT_EQ(list(*second, p3), "main,origin/main,origin/three,origin/two");
  ASSERT_EQ(p3.asked.size(), 1u);
  EXPECT_EQ(p3.asked[0], git.rev(repo, "origin/three") + "\n");

  auto third = run();
  CountingProcess p4;
  EXPECT_EQ(list(*third, p4), "main,origin/main,origin/three,origin/two");
  EXPECT_TRUE(p4.asked.empty());
}

}  // namespace
}  // namespace tolvane_lib::branches
