#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

}  // namespace tolvane_lib::logging
