#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.h"

namespace tolvane_lib::logging {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

/// One named field of an event. A field named "message" is written as its bare value.
struct Field {
  std::string name;
  std::string value;
};

/// Keeps the file writer's background thread alive; dropping it flushes and stops the writer.
class LoggingGuard {
 public:
  LoggingGuard();
  ~LoggingGuard();
  LoggingGuard(LoggingGuard&&) noexcept;
  LoggingGuard& operator=(LoggingGuard&&) noexcept;
  struct Impl;
  explicit LoggingGuard(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

/// Installs the process-wide pipeline (filter from TOLVANE_LOG, console, daily file). Call once.
/// A fatal failure (writer thread not started, called twice) writes its reason to standard
/// error and ends the process with status 101. A log folder or file that cannot be made or
/// opened is reported once on standard error, and only the console is written.
LoggingGuard init();

/// True when an event at `level` can pass the filter (one comparison, no lock).
bool enabled(Level level);

/// Emits one event with `target` and `fields` (in order) if it passes the filter.
void emit(Level level, std::string_view target, std::vector<Field> fields);

inline void log(Level level, std::string_view target, std::string message,
                std::vector<Field> fields = {}) {
  if (!enabled(level)) return;
  fields.insert(fields.begin(), Field{"message", std::move(message)});
  emit(level, target, std::move(fields));
}

/// Source of the current time. Abstract so tests can fix or move the time.
class Clock {
 public:
  virtual ~Clock() = default;
  /// The current wall-clock time; must be safe to call from any thread.
  virtual std::chrono::system_clock::time_point now() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override;
};

/// Where console lines go. The real implementation is StderrConsole.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  /// Writes one complete line (ending in "\n") without interleaving with other callers.
  virtual void write_line(std::string_view line) = 0;
};

/// Standard error, one line per write.
class StderrConsole final : public ConsoleSink {
 public:
  void write_line(std::string_view line) override;
};

class LogFileSystem;
class Filter;
class NonBlockingWriter;

/// Looks up an environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

/// The file queue's size: lines accepted for the file and not yet written.
inline constexpr size_t kFileQueueCapacity = 128000;

/// Everything a pipeline takes from the outside world.
struct Options {
  std::optional<std::string> filter;  // value of TOLVANE_LOG; nullopt when unset
  bool colour = true;
  std::optional<std::filesystem::path> data_dir;  // per-user local data folder; none: console only
  std::shared_ptr<Clock> clock;
  std::shared_ptr<ConsoleSink> console;
  std::shared_ptr<LogFileSystem> files;
  size_t queue_capacity = kFileQueueCapacity;
};

/// The per-user local data folder of this app: $XDG_DATA_HOME (when absolute) or
/// $HOME/.local/share, followed by "tolvane"; nullopt when neither gives a folder.
std::optional<std::filesystem::path> local_data_dir(const EnvLookup& env);

/// Options from the environment (TOLVANE_LOG, NO_COLOR, the data folder) with the real
/// clock, standard error and file system.
Options options_from_env(const EnvLookup& env);

/// One formatted line: UTC time with microseconds, level 5 wide, target, fields, "\n".
/// With `colour`, ANSI codes decorate the time, level, target and field names.
std::string format_line(std::chrono::system_clock::time_point time, Level level,
                        std::string_view target, const std::vector<Field>& fields, bool colour);

/// One logging pipeline: filter, console output and optional daily file output.
/// Tests build their own; `init_with` installs one for the whole process.
class Pipeline {
 public:
  /// Builds the pipeline and emits "logging initialized". The error is the fatal
  /// start-up text (the writer thread that could not start).
  /// A log folder that cannot be created, or a day's file that cannot be opened, is
  /// reported on the console and not fatal: the pipeline then writes the console only.
  static Expected<std::unique_ptr<Pipeline>, std::string> create(Options options);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  /// True when an event at `level` can pass for some target.
  bool enabled(Level level) const { return static_cast<int>(level) >= threshold_; }
  /// The lowest level that can pass, as an int (one above Error when none can).
  int threshold() const { return threshold_; }
  /// Formats and writes the event to the console, then queues it for the file, if it passes.
  void emit(Level level, std::string_view target, const std::vector<Field>& fields);
  /// Hands over the guard that stops the file writer; later calls give an empty guard.
  /// A guard never taken is dropped with the pipeline.
  LoggingGuard take_guard();

 private:
  Pipeline(Options options, std::unique_ptr<Filter> filter);
  Options options_;
  std::unique_ptr<Filter> filter_;
  int threshold_;
  std::shared_ptr<NonBlockingWriter> writer_;
  std::optional<LoggingGuard> guard_;
};

/// `init` with the given options instead of the process environment.
LoggingGuard init_with(Options options);

}  // namespace tolvane_lib::logging
