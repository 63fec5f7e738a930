/*
 * Checks the daily log file and the queued writer in front of it. The file tests drive RollingFile
 * with scripted or fixed times, on a real temporary folder or on in-memory files, and then compare
 * whole file contents. The writer tests go through WriterFixture and stall the in-memory files to
 * hold the background thread at a known point. There the order matters: stall, push one line, wait
 * until the thread has it, and only then fill the queue.
 */
#include "logging/log_file.h"

#include <gtest/gtest.h>

#include <deque>

#include "support/log_test_support.h"

namespace tolvane_lib::logging {
namespace {

using testing::FixedClock;
using testing::MemoryFs;
using testing::read_text;
using testing::TempDir;
using testing::utc;

// Gives the listed times one per call, then keeps the last one.
class ScriptedClock final : public Clock {
 public:
  // The list must not be empty, because now() reads its front element on the first call.
  explicit ScriptedClock(std::deque<std::chrono::system_clock::time_point> times)
      : times_(std::move(times)) {}
  std::chrono::system_clock::time_point now() const override {
    std::lock_guard lock(mu_);
    const auto t = times_.front();
    // The last entry is never popped, so front() stays valid however often the clock is read.
    if (times_.size() > 1) times_.pop_front();
    return t;
  }

 private:
  // Mutable because now() is const in Clock yet uses up the script; the lock keeps calls from
  // several threads from popping at once.
  mutable std::mutex mu_;
  mutable std::deque<std::chrono::system_clock::time_point> times_;
};

TEST(LogFileTest, FileNameIsTheUtcDay) {
  // The rows sit on the edges of a day: 23:59:59.999999 still belongs to the 16th, and midnight
  // exactly is already the 17th.
  const struct {
    std::chrono::system_clock::time_point time;
    std::string name;
  } cases[] = {
      {utc(2026, 12, 16, 13, 22, 14, 123456), "app.log.2026-12-16"},
      {utc(2026, 12, 16, 23, 59, 59, 999999), "app.log.2026-12-16"},
      {utc(2026, 12, 17), "app.log.2026-12-17"},
      {utc(2027, 1, 1), "app.log.2027-01-01"},
      {utc(2024, 2, 29, 12), "app.log.2024-02-29"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_file_name(c.time), c.name);
}

TEST(LogFileTest, RollsToTheNewDayOnTheFirstLineAfterMidnight) {
  TempDir tmp;
  // open, then one reading per line: the second line of the batch is the first after midnight.
  auto clock = std::make_shared<ScriptedClock>(std::deque{
      utc(2026, 12, 16, 23, 59, 59), utc(2026, 12, 16, 23, 59, 59, 999999), utc(2026, 12, 17),
      utc(2026, 12, 17, 0, 0, 1)});
  auto file = RollingFile::open(std::make_shared<RealLogFileSystem>(), tmp.path(), clock);
  ASSERT_TRUE(file) << file.error();
  (*file)->write_lines({"before\n", "after\n"});
  (*file)->write_lines({"later\n"});

  // "before" reads 23:59:59.999999 and stays in the old file, while "after" reads midnight and
  // goes to the new one, although both came in one write_lines call.
  EXPECT_EQ(read_text(tmp.path() / "app.log.2026-12-16"), "before\n");
  EXPECT_EQ(read_text(tmp.path() / "app.log.2026-12-17"), "after\nlater\n");
}

TEST(LogFileTest, OpeningAppendsToTheDaysFile) {
  TempDir tmp;
  // The stream in the next block closes at its brace, so the earlier text is in the file before
  // RollingFile opens the same path.
  const auto path = tmp.path() / "app.log.2026-12-16";
  { std::ofstream(path) << "earlier run\n"; }
  auto clock = std::make_shared<FixedClock>(utc(2026, 12, 16, 8));
  auto file = RollingFile::open(std::make_shared<RealLogFileSystem>(), tmp.path(), clock);
  ASSERT_TRUE(file) << file.error();
  (*file)->write_lines({"this run\n"});
  EXPECT_EQ(read_text(path), "earlier run\nthis run\n");
}

TEST(LogFileTest, OpenFailureNamesTheFileAndCause) {
  TempDir tmp;
  std::filesystem::create_directory(tmp.path() / "app.log.2026-12-16");  // a folder in the way
  auto clock = std::make_shared<FixedClock>(utc(2026, 12, 16, 8));
  auto file = RollingFile::open(std::make_shared<RealLogFileSystem>(), tmp.path(), clock);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "could not open " + (tmp.path() / "app.log.2026-12-16").string() +
                              ": Is a directory");
}

TEST(LogFileTest, KeepsThePreviousFileWhenTheNewDaysFileCannotBeOpened) {
  auto fs = std::make_shared<MemoryFs>();
  // Only the second day's path is refused, so opening on the 16th still succeeds.
  fs->refuse("/logs/app.log.2026-12-17");
  auto clock = std::make_shared<FixedClock>(utc(2026, 12, 16, 23));
  auto file = RollingFile::open(fs, "/logs", clock);
  ASSERT_TRUE(file) << file.error();
  (*file)->write_lines({"a\n"});
  clock->set(utc(2026, 12, 17, 1));
  (*file)->write_lines({"b\n"});
  // Comparing the whole map also shows that no empty file for the 17th was left behind.
  EXPECT_EQ(fs->files(), (std::map<std::string, std::string>{
                             {"/logs/app.log.2026-12-16", "a\nb\n"}}));
}

TEST(LogFileTest, RealFileSystemReportsABlockedFolder) {
  TempDir tmp;
  { std::ofstream(tmp.path() / "logs") << "not a folder"; }
  RealLogFileSystem fs;
  auto made = fs.create_directories(tmp.path() / "logs");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "Not a directory");
  // Three missing levels are made in one call.
  EXPECT_TRUE(fs.create_directories(tmp.path() / "a" / "b" / "c"));
  EXPECT_TRUE(std::filesystem::is_directory(tmp.path() / "a" / "b" / "c"));
}

// Runs a writer over in-memory files at a fixed time, so all lines land in the file of one day.
// The default initializer makes fs before the constructor body hands it to open().
struct WriterFixture {
  std::shared_ptr<MemoryFs> fs = std::make_shared<MemoryFs>();
  std::shared_ptr<NonBlockingWriter> writer;
  explicit WriterFixture(size_t capacity) {
    auto clock = std::make_shared<FixedClock>(utc(2026, 12, 16, 8));
    auto file = RollingFile::open(fs, "/logs", clock);
    auto started = NonBlockingWriter::start(std::move(*file), capacity);
    writer = *started;
  }
  // Indexing with operator[] makes a file that was never written read as empty text.
  std::string contents() { return fs->files()["/logs/app.log.2026-12-16"]; }
};

TEST(NonBlockingWriterTest, WritesEveryLineInOrderBeforeStopping) {
  WriterFixture f(kFileQueueCapacity);
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    const std::string line = "line " + std::to_string(i) + "\n";
    // 5000 lines stay far below the capacity of 128000, so no push can be refused even if the
    // thread has written nothing yet.
    ASSERT_TRUE(f.writer->push(line));
    expected += line;
  }
  // The first limit is the wait for room in the queue, the second the wait for the flush. The
  // contents are compared only afterwards, since another thread writes them.
  EXPECT_TRUE(f.writer->stop(std::chrono::milliseconds(100), std::chrono::seconds(10)));
  EXPECT_EQ(f.contents(), expected);
  EXPECT_EQ(f.writer->dropped(), 0u);
  EXPECT_FALSE(f.writer->push("after stop\n"));
}

TEST(NonBlockingWriterTest, FullQueueDropsNewLinesWithoutBlocking) {
  WriterFixture f(3);
  f.fs->stall();
  ASSERT_TRUE(f.writer->push("1\n"));
  ASSERT_TRUE(f.fs->wait_for_write());  // the writer holds line 1 and is stuck
  // Lines 1 (being written), 2 and 3 fill the queue; pushes return at once with false.
  const bool expected[] = {true, true, false, false, false};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(f.writer->push(std::to_string(i + 2) + "\n"), expected[i]) << i + 2;
  }
  EXPECT_EQ(f.writer->dropped(), 3u);
  // Without this release the thread would stay stuck and stop() could not report a finished flush.
  f.fs->release();
  EXPECT_TRUE(f.writer->stop(std::chrono::milliseconds(100), std::chrono::seconds(10)));
  EXPECT_EQ(f.contents(), "1\n2\n3\n");
}

TEST(NonBlockingWriterTest, StopGivesUpOnAStuckWriter) {
  WriterFixture f(2);
  f.fs->stall();
  ASSERT_TRUE(f.writer->push("1\n"));
  ASSERT_TRUE(f.fs->wait_for_write());
  ASSERT_TRUE(f.writer->push("2\n"));
  // Full and stuck: waits for room, then for the flush, and reports that it did not happen.
  EXPECT_FALSE(f.writer->stop(std::chrono::milliseconds(10), std::chrono::milliseconds(50)));
  EXPECT_FALSE(f.writer->push("3\n"));
  f.fs->release();  // the abandoned thread finishes on its own
}

}  // namespace
}  // namespace tolvane_lib::logging
