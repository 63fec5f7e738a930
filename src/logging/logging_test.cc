/*
 * Pins the exact text of log lines, then follows events through the pipeline: a filter decides
 * what passes, the console gets it at once, and a dated file gets it when a data folder is set.
 * Most tests freeze the clock at kNow so that whole lines can be compared. File lines pass through
 * a queue, so a test that compares file content first destroys the pipeline, or the guard taken
 * from it. Tests of the process-wide logger run in death-test children and report through exit
 * statuses.
 */
#include "logging/logging.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <thread>

#include "logging/log_event.h"
#include "support/log_test_support.h"

namespace tolvane_lib::logging {
namespace {

using testing::CaptureConsole;
using testing::FixedClock;
using testing::MemoryFs;
using testing::read_text;
using testing::split_lines;
using testing::TempDir;
using testing::utc;

// The last argument is in microseconds: 123456 prints as .123456, and the 7 used further down
// prints as .000007.
const auto kNow = utc(2026, 12, 16, 13, 22, 14, 123456);
// Creating a pipeline logs this line itself, at Info, so line counts below are one higher than the
// number of events emitted unless the filter drops it.
constexpr char kInitLine[] =
    "2026-12-16T13:22:14.123456Z  INFO tolvane_lib::logging: logging initialized\n";

// Removes only colour sequences (ESC, bracket, digits and semicolons, m). Another kind of escape
// would stay in the text and fail the comparisons.
std::string strip_ansi(const std::string& text) {
  static const std::regex ansi("\x1b\\[[0-9;]*m");
  return std::regex_replace(text, ansi, "");
}

// The message field is printed bare, the others as name=value after it, unquoted and in the order
// given.
TEST(LogLineTest, Golden) {
  EXPECT_EQ(format_line(kNow, Level::Info, "tolvane_lib::logging",
                        {{"message", "logging initialized"}}, false),
            kInitLine);
  EXPECT_EQ(format_line(utc(2027, 1, 2, 3, 4, 5, 7), Level::Warn, "tolvane_lib::checkout",
                        {{"message", "switched"}, {"branch", "main"}, {"dirty", "false"}}, false),
            "2027-01-02T03:04:05.000007Z  WARN tolvane_lib::checkout: switched branch=main "
            "dirty=false\n");
}

// The time is 14.123456999 seconds; rounding would print .123457, cutting keeps .123456.
TEST(LogLineTest, TimeIsCutToMicroseconds) {
  const auto t = kNow + std::chrono::nanoseconds(999);
  EXPECT_EQ(format_line(t, Level::Info, "t", {{"message", "m"}}, false),
            "2026-12-16T13:22:14.123456Z  INFO t: m\n");
}

// Names are right-aligned in five columns, so INFO and WARN get one more space in front than the
// five-letter names.
TEST(LogLineTest, LevelIsFiveWide) {
  const struct {
    Level level;
    std::string text;
  } cases[] = {{Level::Trace, "TRACE"},
               {Level::Debug, "DEBUG"},
               {Level::Info, " INFO"},
               {Level::Warn, " WARN"},
               {Level::Error, "ERROR"}};
  for (const auto& c : cases) {
    EXPECT_EQ(format_line(kNow, c.level, "t", {{"message", "m"}}, false),
              "2026-12-16T13:22:14.123456Z " + c.text + " t: m\n");
  }
}

// Two checks per level: some escape is present, and removing the escapes gives exactly the plain
// line, so colour may not alter spacing or field text.
TEST(LogLineTest, ColourDecoratesWithoutChangingTheText) {
  const std::vector<Field> fields = {{"message", "m"}, {"key", "v"}};
  for (Level level : {Level::Trace, Level::Debug, Level::Info, Level::Warn, Level::Error}) {
    const std::string coloured = format_line(kNow, level, "a::b", fields, true);
    EXPECT_NE(coloured.find("\x1b["), std::string::npos);
    EXPECT_EQ(strip_ansi(coloured), format_line(kNow, level, "a::b", fields, false));
  }
}

TEST(LoggingOptionsTest, ReadTheEnvironment) {
  using Env = std::map<std::string, std::string>;
  // An empty NO_COLOR leaves colour on. A relative XDG_DATA_HOME is ignored in favour of HOME, and
  // an empty HOME counts as no home at all. An empty TOLVANE_LOG, however, is kept as "" and not
  // turned into nullopt, because an empty filter silences everything while an absent one does not.
  const struct {
    Env env;
    bool colour;
    std::optional<std::filesystem::path> data_dir;
    std::optional<std::string> filter;
  } cases[] = {
      {{{"HOME", "/home/u"}}, true, "/home/u/.local/share/tolvane", std::nullopt},
      {{{"HOME", "/home/u"}, {"NO_COLOR", ""}}, true, "/home/u/.local/share/tolvane", std::nullopt},
      {{{"HOME", "/home/u"}, {"NO_COLOR", "1"}}, false, "/home/u/.local/share/tolvane",
       std::nullopt},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}}, true, "/data/tolvane", std::nullopt},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel"}}, true, "/home/u/.local/share/tolvane",
       std::nullopt},
      {{{"XDG_DATA_HOME", "/data"}}, true, "/data/tolvane", std::nullopt},
      {{}, true, std::nullopt, std::nullopt},
      {{{"HOME", ""}}, true, std::nullopt, std::nullopt},
      {{{"TOLVANE_LOG", ""}, {"HOME", "/h"}}, true, "/h/.local/share/tolvane", ""},
      {{{"TOLVANE_LOG", "debug"}}, true, std::nullopt, "debug"},
  };
  for (const auto& c : cases) {
    // The lookup is passed in, so the cases never touch the real environment. It returns nullopt
    // for an unset variable and "" for an empty one, a difference the cases depend on.
    const Options options = options_from_env([&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(options.colour, c.colour);
    EXPECT_EQ(options.data_dir, c.data_dir);
    EXPECT_EQ(options.filter, c.filter);
  }
}

// Clock and console are shared with the pipeline, so a test can move the time while it runs and
// read the console lines after it is gone.
struct PipelineFixture {
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(kNow);
  std::shared_ptr<CaptureConsole> console = std::make_shared<CaptureConsole>();

  // Leaves files and queue_capacity at their defaults; tests that need an in-memory file system or
  // a tiny queue set them on the result.
  Options options(std::optional<std::string> filter, std::optional<std::filesystem::path> data,
                  bool colour = false) {
    Options o;
    o.filter = std::move(filter);
    o.colour = colour;
    o.data_dir = std::move(data);
    o.clock = clock;
    o.console = console;
    return o;
  }
  // A failed creation is recorded as a test failure and yields null, so a test that goes on to use
  // the pipeline relies on creation having worked.
  std::unique_ptr<Pipeline> create(Options o) {
    auto created = Pipeline::create(std::move(o));
    EXPECT_TRUE(created) << created.error();
    return created ? std::move(*created) : nullptr;
  }
};

// The name carries kNow's date, so this suits only tests that leave the clock there.
std::string todays_log(const TempDir& tmp) {
  return read_text(tmp.path() / "logs" / "app.log.2026-12-16");
}

TEST(LogPipelineTest, WritesTheSameLinesToConsoleAndFile) {
  TempDir tmp;
  PipelineFixture f;
  auto p = f.create(f.options("debug", tmp.path()));
  p->emit(Level::Debug, "tolvane_lib::git", {{"message", "fetched"}, {"ref", "main"}});
  // Trace lies below the debug filter, so neither output may show it.
  p->emit(Level::Trace, "tolvane_lib::git", {{"message", "hidden"}});
  p = nullptr;  // drops the guard with it: the file is complete

  const std::vector<std::string> expected = {
      kInitLine, "2026-12-16T13:22:14.123456Z DEBUG tolvane_lib::git: fetched ref=main\n"};
  EXPECT_EQ(f.console->lines(), expected);
  EXPECT_EQ(split_lines(todays_log(tmp)), expected);
}

TEST(LogPipelineTest, EmptyFilterSilencesBothOutputs) {
  TempDir tmp;
  PipelineFixture f;
  // An empty filter differs from nullopt: with nullopt the Info lines pass, with "" not even Error
  // does.
  auto p = f.create(f.options("", tmp.path()));
  EXPECT_FALSE(p->enabled(Level::Error));
  p->emit(Level::Error, "tolvane_lib::logging", {{"message", "x"}});
  p = nullptr;
  EXPECT_TRUE(f.console->lines().empty());
  EXPECT_EQ(todays_log(tmp), "");
}

TEST(LogPipelineTest, UncoveredTargetsDoNotPassEvenWhenTheLevelWould) {
  PipelineFixture f;
  auto p = f.create(f.options("tolvane_lib::commands=debug", std::nullopt));
  // enabled is asked about a level only, so it is true as soon as one target could pass. The
  // target is judged in emit, which is why the Error event for tolvane_lib::git is still dropped.
  EXPECT_TRUE(p->enabled(Level::Debug));
  p->emit(Level::Debug, "tolvane_lib::commands", {{"message", "in"}});
  p->emit(Level::Error, "tolvane_lib::git", {{"message", "out"}});
  // The start-up line is absent too, since its target, tolvane_lib::logging, is not covered by the
  // filter.
  EXPECT_EQ(f.console->lines(),
            std::vector<std::string>{
                "2026-12-16T13:22:14.123456Z DEBUG tolvane_lib::commands: in\n"});
}

TEST(LogPipelineTest, ConsoleColoursFollowTheSettingAndTheFileNeverHasThem) {
  for (bool colour : {true, false}) {
    TempDir tmp;
    PipelineFixture f;
    auto p = f.create(f.options(std::nullopt, tmp.path(), colour));
    p->emit(Level::Warn, "t", {{"message", "m"}, {"k", "v"}});
    p = nullptr;
    const auto lines = f.console->lines();
    // The start-up line and one event; the assertion also guards the indexing of lines[0] and
    // lines[1] below.
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
      EXPECT_EQ(line.find("\x1b[") != std::string::npos, colour) << line;
    }
    const std::string file = todays_log(tmp);
    EXPECT_EQ(file.find('\x1b'), std::string::npos);
    EXPECT_EQ(file, strip_ansi(lines[0] + lines[1]));
  }
}

TEST(LogPipelineTest, SecondStartTheSameDayAppends) {
  TempDir tmp;
  PipelineFixture f;
  // The pipeline dies at the end of each pass, so the first run's lines are in the file before the
  // second run opens it.
  for (const char* message : {"first run", "second run"}) {
    auto p = f.create(f.options(std::nullopt, tmp.path()));
    p->emit(Level::Info, "t", {{"message", message}});
  }
  EXPECT_EQ(split_lines(todays_log(tmp)),
            (std::vector<std::string>{kInitLine, "2026-12-16T13:22:14.123456Z  INFO t: first run\n",
                                      kInitLine,
                                      "2026-12-16T13:22:14.123456Z  INFO t: second run\n"}));
}

TEST(LogPipelineTest, RollsAfterMidnight) {
  auto fs = std::make_shared<MemoryFs>();
  PipelineFixture f;
  // Set before creation so that the start-up line is stamped one microsecond before midnight. The
  // next event comes two microseconds later and must land in a new file.
  f.clock->set(utc(2026, 12, 16, 23, 59, 59, 999999));
  Options o = f.options(std::nullopt, "/data");
  o.files = fs;
  auto p = f.create(std::move(o));
  ASSERT_TRUE(fs->wait_for_write());  // "logging initialized" is in the first day's file
  f.clock->set(utc(2026, 12, 17, 0, 0, 0, 1));
  p->emit(Level::Info, "t", {{"message", "tomorrow"}});
  p = nullptr;
  EXPECT_EQ(fs->files(),
            (std::map<std::string, std::string>{
                {"/data/logs/app.log.2026-12-16",
                 "2026-12-16T23:59:59.999999Z  INFO tolvane_lib::logging: logging initialized\n"},
                {"/data/logs/app.log.2026-12-17",
                 "2026-12-17T00:00:00.000001Z  INFO t: tomorrow\n"}}));
}

// A plain file stands where the logs folder belongs. The notice comes first on the console,
// without time or level, and the obstacle keeps its content.
TEST(LogPipelineTest, BlockedLogFolderFallsBackToConsoleOnly) {
  TempDir tmp;
  { std::ofstream(tmp.path() / "logs") << "in the way"; }
  PipelineFixture f;
  auto p = f.create(f.options(std::nullopt, tmp.path()));
  p->emit(Level::Info, "t", {{"message", "still here"}});
  EXPECT_EQ(f.console->lines(),
            (std::vector<std::string>{
                "could not create log dir " + (tmp.path() / "logs").string() + ": Not a directory\n",
                kInitLine, "2026-12-16T13:22:14.123456Z  INFO t: still here\n"}));
  EXPECT_EQ(read_text(tmp.path() / "logs"), "in the way");
}

// An absent data folder is a valid setting rather than a failure, so no notice precedes the
// start-up line.
TEST(LogPipelineTest, NoDataFolderMeansConsoleOnlyAndNothingReported) {
  PipelineFixture f;
  auto p = f.create(f.options(std::nullopt, std::nullopt));
  EXPECT_EQ(f.console->lines(), std::vector<std::string>{kInitLine});
}

TEST(LogPipelineTest, UnopenableLogFileFallsBackToConsoleOnly) {
  // The day's file refused by the system (a read-only or full folder), and a folder standing
  // where the file should be.
  const struct {
    const char* name;
    bool refused;
    std::string reason;
  } cases[] = {{"refused", true, "Permission denied"}, {"folder in the way", false, "Is a directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const auto file = tmp.path() / "logs" / "app.log.2026-12-16";
    // The refused case needs only the parent folder; the other puts a folder under the log file's
    // own name.
    std::filesystem::create_directories(c.refused ? file.parent_path() : file);
    auto fs = std::make_shared<MemoryFs>();
    if (c.refused) fs->refuse(file);
    PipelineFixture f;
    Options o = f.options(std::nullopt, tmp.path());
    // The folder case keeps the default file system, because the obstacle is a real folder on
    // disk.
    if (c.refused) o.files = fs;
    auto p = f.create(std::move(o));
    // An unusable log file must not make creation fail; only the file output is given up.
    ASSERT_TRUE(p);
    p->emit(Level::Info, "t", {{"message", "still here"}});
    EXPECT_EQ(f.console->lines(),
              (std::vector<std::string>{"log file unavailable, logging to the console only: "
                                        "could not open " + file.string() + ": " + c.reason + "\n",
                                        kInitLine,
                                        "2026-12-16T13:22:14.123456Z  INFO t: still here\n"}));
    EXPECT_TRUE(fs->files().empty());
    // True for the folder case, where the obstacle must survive, and false for the refused case,
    // where nothing was created at that path.
    EXPECT_TRUE(std::filesystem::is_directory(file) != c.refused);
  }
}

TEST(LogPipelineTest, FullFileQueueDropsFileLinesButNotConsoleLines) {
  auto fs = std::make_shared<MemoryFs>();
  // Stalled before creation, so that the very first write hangs and the queue fills predictably.
  fs->stall();
  PipelineFixture f;
  Options o = f.options(std::nullopt, "/data");
  o.files = fs;
  o.queue_capacity = 2;
  auto p = f.create(std::move(o));
  ASSERT_TRUE(fs->wait_for_write());  // stuck on the "logging initialized" line
  // The start-up line being written still holds one of the 2 places, so event 0 takes the other
  // and 1, 2 and 3 are dropped from the file.
  for (int i = 0; i < 4; ++i) p->emit(Level::Info, "t", {{"message", std::to_string(i)}});
  // One start-up line plus four events, counted while the file is still stalled: the console does
  // not wait for it.
  EXPECT_EQ(f.console->lines().size(), 5u);
  // Must come before the pipeline is destroyed, which finishes the queued lines and so needs the
  // writer moving again.
  fs->release();
  p = nullptr;
  EXPECT_EQ(fs->files()["/data/logs/app.log.2026-12-16"],
            std::string(kInitLine) + "2026-12-16T13:22:14.123456Z  INFO t: 0\n");
}

TEST(LogPipelineTest, TakeGuardHandsItOverOnce) {
  TempDir tmp;
  PipelineFixture f;
  auto p = f.create(f.options(std::nullopt, tmp.path()));
  LoggingGuard guard = p->take_guard();
  // The first call moved the guard out, so this one has nothing to finish, and replacing the first
  // alone completes the file.
  LoggingGuard second = p->take_guard();
  p->emit(Level::Info, "t", {{"message", "queued"}});
  // Assigning an empty guard drops the real one, which writes out what is queued: the start-up
  // line and "queued".
  guard = LoggingGuard();
  EXPECT_EQ(split_lines(todays_log(tmp)).size(), 2u);
  // With the guard gone this event reaches the console only: the file stays at 2 lines, the
  // console has 3.
  p->emit(Level::Info, "t", {{"message", "after the guard"}});
  p = nullptr;
  EXPECT_EQ(split_lines(todays_log(tmp)).size(), 2u);
  EXPECT_EQ(f.console->lines().size(), 3u);
}

TEST(LogPipelineTest, ManyThreadsEachLineWholeAndInTheirOrder) {
  TempDir tmp;
  PipelineFixture f;
  auto p = f.create(f.options(std::nullopt, tmp.path()));
  constexpr int kThreads = 4;
  constexpr int kEach = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        p->emit(Level::Info, "t", {{"message", std::to_string(t)}, {"i", std::to_string(i)}});
      }
    });
  }
  // Every thread uses p, so all must end before it is destroyed.
  for (auto& thread : threads) thread.join();
  p = nullptr;

  const auto lines = split_lines(todays_log(tmp));
  // 1 + 4 * 1000 = 4001 lines: none may be dropped at the default queue capacity.
  ASSERT_EQ(lines.size(), 1u + kThreads * kEach);
  // The number each thread should log next. Threads may interleave freely, but within one thread
  // the numbers must rise without gaps.
  std::vector<int> next(kThreads, 0);
  // The thread number is matched as a single digit, so kThreads can't go above 10 without changing
  // this.
  const std::regex shape("2026-12-16T13:22:14\\.123456Z  INFO t: ([0-9]) i=([0-9]+)\n");
  for (size_t k = 1; k < lines.size(); ++k) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[k], m, shape)) << lines[k];
    const int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[t]++);
  }
  EXPECT_EQ(f.console->lines().size(), lines.size());
}

// Points standard error at a pipe for one test and puts it back afterwards.
class StderrPipe {
 public:
  StderrPipe() {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    read_fd_ = fds[0];
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    // A pipe holds a limited amount, so without a reader draining it meanwhile, a large write to
    // standard error would block for good.
    reader_ = std::thread([this] {
      char buf[65536];
      // Ends when read returns 0, which happens once no write end is open. The constructor closed
      // its own copy, leaving standard error as the one that counts.
      for (ssize_t n; (n = ::read(read_fd_, buf, sizeof buf)) > 0;) text_.append(buf, n);
    });
  }
  // Covers a test that leaves early; after an explicit finish this does nothing.
  ~StderrPipe() { finish(); }
  /// Restores standard error and returns everything written to it meanwhile.
  const std::string& finish() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
      // Only after standard error has been restored: that closes the last write end and lets the
      // reader stop. Joining earlier would wait forever.
      reader_.join();
      ::close(read_fd_);
    }
    return text_;
  }

 private:
  int read_fd_ = -1;
  // Doubles as the sign that the redirection is still in place; finish sets it back to -1.
  int saved_ = -1;
  std::thread reader_;
  // Filled by the reader thread and read only after the join, so it needs no lock.
  std::string text_;
};

TEST(StderrConsoleTest, LongLinesFromManyThreadsDoNotInterleave) {
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  constexpr size_t kLength = 100000;  // far beyond what a pipe writes in one piece
  StderrPipe pipe;
  {
    StderrConsole console;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Each thread repeats one letter, a to d, so a foreign letter in a line reveals a mix.
        const std::string line = std::string(kLength, static_cast<char>('a' + t)) + "\n";
        for (int i = 0; i < kEach; ++i) console.write_line(line);
      });
    }
    for (auto& thread : threads) thread.join();
  }
  const auto lines = split_lines(pipe.finish());
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEach));
  for (const auto& line : lines) {
    ASSERT_EQ(line.size(), kLength + 1);
    // The first character that differs from the line's own letter must be the newline at index
    // 100000.
    EXPECT_EQ(line.find_first_not_of(line[0]), kLength) << "mixed line starting with " << line[0];
  }
}

// The process-wide pipeline can be installed once per process, so these run in a child
// that reports through its exit status and standard error.
void discard_before_init_then_log() {
  // Each failed check has its own exit status, so the parent's report tells which one stopped the
  // child.
  if (enabled(Level::Error)) std::_Exit(2);
  log(Level::Error, "t", "too early");
  PipelineFixture f;
  LoggingGuard guard = init_with(f.options("warn", std::nullopt));
  if (enabled(Level::Info) || !enabled(Level::Warn)) std::_Exit(3);
  log(Level::Info, "t", "filtered");
  log(Level::Warn, "t", "kept", {{"n", "1"}});
  commands::log_event(Level::Info, "skipped", std::nullopt);
  // nlohmann::json keeps object keys sorted, so a is printed before b although b was given first.
  commands::log_event(Level::Error, "x", nlohmann::json{{"b", 1}, {"a", nullptr}});
  // Neither the early event nor the start-up line is expected: the first came before there was a
  // pipeline, the second is Info under a warn filter.
  const std::vector<std::string> expected = {
      "2026-12-16T13:22:14.123456Z  WARN t: kept n=1\n",
      "2026-12-16T13:22:14.123456Z ERROR tolvane_lib::commands: frontend x "
      "fields=Some(Object {\"a\": Null, \"b\": Number(1)})\n"};
  std::_Exit(f.console->lines() == expected ? 0 : 4);
}

void init_twice() {
  PipelineFixture f;
  LoggingGuard first = init_with(f.options(std::nullopt, std::nullopt));
  // Must end the process with status 101; if it returned, the death test would fail.
  LoggingGuard second = init_with(f.options(std::nullopt, std::nullopt));
}

void init_with_data_dir(const std::filesystem::path& data) {
  PipelineFixture f;
  LoggingGuard guard = init_with(f.options(std::nullopt, data));
  log(Level::Info, "t", "after");
  const auto lines = f.console->lines();
  // The notice, the start-up line and the event; the size is tested first so that the indexing
  // stays in range.
  const bool ok = lines.size() == 3 && lines[0].starts_with("log file unavailable, ") &&
                  lines[2].ends_with(" INFO t: after\n");
  std::_Exit(ok ? 0 : 6);
}

void init_from_environment(const std::filesystem::path& home) {
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("NO_COLOR", "1", 1);
  ::setenv("TOLVANE_LOG", "tolvane_lib=debug", 1);
  {
    // The inner block drops the guard before the file is read, so both lines are in it by then.
    LoggingGuard guard = init();
    log(Level::Debug, "tolvane_lib::git", "fetched");
    // Even an Error is dropped here, since the filter names only tolvane_lib and the targets below
    // it.
    log(Level::Error, "elsewhere", "not covered");
  }
  const auto dir = home / ".local" / "share" / "tolvane" / "logs";
  // init runs on the real clock, so the file name is built from the current time and only line
  // endings are compared.
  const auto lines = split_lines(read_text(dir / log_file_name(std::chrono::system_clock::now())));
  const bool ok = lines.size() == 2 && lines[0].ends_with(" logging initialized\n") &&
                  lines[1].ends_with(" DEBUG tolvane_lib::git: fetched\n");
  std::_Exit(ok ? 0 : 5);
}

TEST(GlobalLoggingDeathTest, DiscardsEventsBeforeInitThenUsesThePipeline) {
  EXPECT_EXIT(discard_before_init_then_log(), ::testing::ExitedWithCode(0), "");
}

TEST(GlobalLoggingDeathTest, SecondInitIsFatal) {
  // Anchored at the start, so nothing may reach standard error before the message.
  EXPECT_EXIT(init_twice(), ::testing::ExitedWithCode(101),
              "^failed to set global default subscriber: ");
}

TEST(GlobalLoggingDeathTest, UnopenableLogFileLeavesStartUpGoing) {
  TempDir tmp;
  // Named for kNow's day, because the child logs with the fixed clock.
  std::filesystem::create_directories(tmp.path() / "logs" / "app.log.2026-12-16");
  EXPECT_EXIT(init_with_data_dir(tmp.path()), ::testing::ExitedWithCode(0), "");
}

TEST(GlobalLoggingDeathTest, InitReadsTheEnvironment) {
  TempDir tmp;
  // Anchored at both ends: standard error holds exactly these two lines, uncoloured, and nothing
  // from the uncovered target.
  EXPECT_EXIT(init_from_environment(tmp.path()), ::testing::ExitedWithCode(0),
              "^[-0-9]+T[0-9:.]+Z  INFO tolvane_lib::logging: logging initialized\n"
              "[-0-9]+T[0-9:.]+Z DEBUG tolvane_lib::git: fetched\n$");
}

}  // namespace
}  // namespace tolvane_lib::logging
