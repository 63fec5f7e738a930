#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/expected.h"
#include "logging/logging.h"

namespace tolvane_lib::logging {

/// One open log file.
class LogFile {
 public:
  virtual ~LogFile() = default;
  /// Appends all of `bytes`; false when the system refused.
  virtual bool write(std::string_view bytes) = 0;
};

/// File-system access of the log file output. Abstract so it can be faked in tests;
/// the real implementation is RealLogFileSystem.
class LogFileSystem {
 public:
  virtual ~LogFileSystem() = default;
  /// Creates `dir` and its missing parents; the error is the system's error text.
  virtual Expected<Unit, std::string> create_directories(const std::filesystem::path& dir) = 0;
  /// Opens `file` for appending, creating it when missing; the error is the system's text.
  virtual Expected<std::unique_ptr<LogFile>, std::string> open_append(
      const std::filesystem::path& file) = 0;
};

class RealLogFileSystem final : public LogFileSystem {
 public:
  Expected<Unit, std::string> create_directories(const std::filesystem::path& dir) override;
  Expected<std::unique_ptr<LogFile>, std::string> open_append(
      const std::filesystem::path& file) override;
};

/// The name of the log file for the UTC day of `time`: "app.log.YYYY-MM-DD".
std::string log_file_name(std::chrono::system_clock::time_point time);

/// The log files in one folder, one per UTC day, switched on the first line of a new day.
class RollingFile {
 public:
  /// Opens today's file in `dir` for appending; the error names the file and the cause.
  static Expected<std::unique_ptr<RollingFile>, std::string> open(
      std::shared_ptr<LogFileSystem> fs, std::filesystem::path dir, std::shared_ptr<Clock> clock);

  /// Writes the lines in order, each into the file of the day the clock gives for it.
  /// When the new day's file cannot be opened the lines stay in the previous file.
  void write_lines(const std::vector<std::string>& lines);

 private:
  RollingFile(std::shared_ptr<LogFileSystem> fs, std::filesystem::path dir,
              std::shared_ptr<Clock> clock, std::string name, std::unique_ptr<LogFile> file);
  std::shared_ptr<LogFileSystem> fs_;
  std::filesystem::path dir_;
  std::shared_ptr<Clock> clock_;
  std::string name_;
  std::unique_ptr<LogFile> file_;
};

/// A bounded queue in front of a RollingFile, drained in order by one background thread.
class NonBlockingWriter {
 public:
  /// Starts the writer thread; the error names the thread that could not be started.
  static Expected<std::shared_ptr<NonBlockingWriter>, std::string> start(
      std::unique_ptr<RollingFile> file, size_t capacity);
  ~NonBlockingWriter();

  /// Queues one line without blocking; false when it was dropped (queue full or stopping).
  bool push(std::string line);

  /// Asks the writer to finish: waits up to `room_wait` for room in the queue, then up to
  /// `flush_wait` for the lines queued before to be written. True when they were.
  bool stop(std::chrono::milliseconds room_wait, std::chrono::milliseconds flush_wait);

  /// Lines dropped so far because the queue was full.
  uint64_t dropped() const;

 private:
  struct State;
  explicit NonBlockingWriter(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace tolvane_lib::logging
