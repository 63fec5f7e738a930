/*
 * Gives logging tests control over time, console and disk. A test puts these in place of the real
 * clock, sink and file system, lets the logger run, then reads back the captured lines and file
 * contents. Since the logger may write from a thread of its own, the captured state is guarded by
 * a mutex and the time is atomic. To examine a busy writer, call stall, log something,
 * wait_for_write, and finally release.
 */
#pragma once

#include "support/temp_dir.h"

// Fakes shared by the logging tests.

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "logging/log_file.h"
#include "logging/logging.h"

namespace tolvane_lib::logging::testing {

// Builds a UTC time from its parts: utc(2024, 1, 2, 3, 4, 5, 6) is 2024-01-02 03:04:05.000006. The
// time parts are simply added, so an hour of 24 lands on the next day.
inline std::chrono::system_clock::time_point utc(int y, unsigned mo, unsigned d, int h = 0,
                                                 int mi = 0, int s = 0, int micros = 0) {
  using namespace std::chrono;
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} +
         microseconds{micros};
}

/// A clock that stays where the test puts it.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::chrono::system_clock::time_point t) : t_(t) {}
  std::chrono::system_clock::time_point now() const override { return t_.load(); }
  void set(std::chrono::system_clock::time_point t) { t_.store(t); }

 private:
  // Atomic so that a test can move the time while another thread is reading it.
  std::atomic<std::chrono::system_clock::time_point> t_;
};

/// Keeps every console line.
class CaptureConsole final : public ConsoleSink {
 public:
  void write_line(std::string_view line) override {
    std::lock_guard lock(mu_);
    // Copied, because the view is only good for the length of the call.
    lines_.emplace_back(line);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

/// Log files in memory; writes can be held back to stall the writer thread.
class MemoryFs final : public LogFileSystem {
 public:
  // Owned jointly by the file system and every file it opened, so an open file can still be
  // written after the MemoryFs is gone.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::map<std::string, std::string> files;
    std::set<std::string> refused;  // paths whose open fails
    bool stalled = false;
    int writes_started = 0;
  };

  Expected<Unit, std::string> create_directories(const std::filesystem::path&) override {
    return Unit{};
  }
  Expected<std::unique_ptr<LogFile>, std::string> open_append(
      const std::filesystem::path& file) override {
    std::lock_guard lock(shared_->mu);
    // Checked only on opening; a file that is already open keeps accepting writes after refuse.
    if (shared_->refused.count(file.string())) return unexpected(std::string("Permission denied"));
    // Creates an empty entry for a new file and leaves an existing one's text alone, as opening
    // for append does.
    shared_->files[file.string()];
    return std::unique_ptr<LogFile>(std::make_unique<File>(shared_, file.string()));
  }

  void refuse(const std::filesystem::path& file) {
    std::lock_guard lock(shared_->mu);
    shared_->refused.insert(file.string());
  }
  void stall() {
    std::lock_guard lock(shared_->mu);
    shared_->stalled = true;
  }
  void release() {
    std::lock_guard lock(shared_->mu);
    shared_->stalled = false;
    // Wakes every write waiting in File::write; each then appends its bytes.
    shared_->cv.notify_all();
  }
  /// Waits until the writer is inside a write (stalled there when `stall` was called).
  bool wait_for_write() {
    std::unique_lock lock(shared_->mu);
    // Gives up with false after ten seconds instead of hanging the test. The count never goes
    // back, so once any write has started, later calls return at once.
    return shared_->cv.wait_for(lock, std::chrono::seconds(10),
                                [&] { return shared_->writes_started > 0; });
  }
  std::map<std::string, std::string> files() const {
    std::lock_guard lock(shared_->mu);
    return shared_->files;
  }

 private:
  class File final : public LogFile {
   public:
    File(std::shared_ptr<Shared> shared, std::string path)
        : shared_(std::move(shared)), path_(std::move(path)) {}
    bool write(std::string_view bytes) override {
      std::unique_lock lock(shared_->mu);
      // Counted and announced before the wait below, so wait_for_write can see a write that is
      // held back.
      ++shared_->writes_started;
      shared_->cv.notify_all();
      // Waiting gives up the mutex, which lets the test call files or release meanwhile. The bytes
      // are added only afterwards, so a stalled write is not yet visible in files.
      shared_->cv.wait(lock, [&] { return !shared_->stalled; });
      shared_->files[path_] += bytes;
      return true;
    }

   private:
    std::shared_ptr<Shared> shared_;
    std::string path_;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

using tolvane_tests::TempDir;
using tolvane_tests::read_text;

// Puts a line break back on every line, even a last one that had none: "a\nb" gives "a\n" and
// "b\n", and an empty text gives no lines.
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

}  // namespace tolvane_lib::logging::testing
