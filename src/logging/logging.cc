/*
 * Formats events and sends them to the console and, when a data folder is usable, to a daily file.
 * init gathers options from the environment, and init_with claims the single process-wide slot,
 * builds a Pipeline and publishes it for the free functions enabled and emit. The console is
 * written on the caller's thread, while file lines are queued for a background writer. The
 * returned LoggingGuard stops that writer, so it has to live as long as file output is wanted.
 */
#include "logging/logging.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/file_access.h"
#include "logging/log_file.h"
#include "logging/log_filter.h"

namespace tolvane_lib::logging {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";

// Both tables are indexed by the Level value and must keep its order. Names are padded to five
// characters so that the targets line up.
constexpr std::string_view kLevelNames[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR"};
constexpr std::string_view kLevelColours[] = {"\x1b[35m", "\x1b[34m", "\x1b[32m", "\x1b[33m",
                                              "\x1b[31m"};

constexpr std::chrono::milliseconds kStopRoomWait{100};
constexpr std::chrono::milliseconds kStopFlushWait{1000};

void append_timestamp(std::string& out, std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor, unlike a plain cast, rounds down for times before 1970 too, so the time of day is never
  // negative.
  const auto micros = floor<microseconds>(time);
  const auto day = floor<days>(micros);
  const year_month_day ymd{day};
  const hh_mm_ss tod{micros - day};
  // A four-digit year gives 27 characters plus the terminator, and snprintf cuts off anything
  // longer than the buffer.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%06dZ",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(tod.hours().count()),
                static_cast<int>(tod.minutes().count()), static_cast<int>(tod.seconds().count()),
                static_cast<int>(tod.subseconds().count()));
  out += buf;
}

// The process-wide pipeline. Installed once and never freed, so events from any thread
// can use it until the process ends.
std::atomic<int> g_threshold{kOff};
// Null until init_with stores the pipeline; emit() drops events until then.
std::atomic<Pipeline*> g_pipeline{nullptr};
// Kept apart from g_pipeline because the slot must be claimed before the pipeline is built, not
// when it is ready.
std::atomic<bool> g_claimed{false};

// Writes to standard error directly, since it can run when no pipeline could be built.
[[noreturn]] void fatal(const std::string& text) {
  StderrConsole().write_line(text + "\n");
  std::exit(101);
}

// Unset and empty stay distinct: for TOLVANE_LOG the first means "info" and the second means no
// output.
std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

// Stops the writer when destroyed, so it needs a non-null writer. A default-made guard has no Impl
// and does nothing.
struct LoggingGuard::Impl {
  std::shared_ptr<NonBlockingWriter> writer;
  ~Impl() { writer->stop(kStopRoomWait, kStopFlushWait); }
};

LoggingGuard::LoggingGuard() = default;
// Defaulted here rather than in the header because unique_ptr can delete Impl only where its
// definition is known.
LoggingGuard::~LoggingGuard() = default;
LoggingGuard::LoggingGuard(LoggingGuard&&) noexcept = default;
// Assigning over a guard that still holds an Impl destroys that Impl and so stops its writer.
LoggingGuard& LoggingGuard::operator=(LoggingGuard&&) noexcept = default;
LoggingGuard::LoggingGuard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::chrono::system_clock::time_point SystemClock::now() const {
  return std::chrono::system_clock::now();
}

void StderrConsole::write_line(std::string_view line) {
  // One write per line in the usual case; the lock keeps a line that needs several
  // writes from interleaving with another thread's.
  static std::mutex mu;
  std::lock_guard lock(mu);
  (void)file_access::write_all(STDERR_FILENO, line);
}

// An Info event from "ai::chat" with message "hi" and field n = 3 ends in " INFO ai::chat: hi n=3"
// after the time. Each colour code is closed by a reset, so stripping the codes leaves the plain
// line.
std::string format_line(std::chrono::system_clock::time_point time, Level level,
                        std::string_view target, const std::vector<Field>& fields,
                        bool colour) {
  const auto index = static_cast<size_t>(level);
  std::string out;
  out.reserve(64 + target.size());
  if (colour) out += kDim;
  append_timestamp(out, time);
  if (colour) out += kReset;
  out += ' ';
  if (colour) out += kLevelColours[index];
  out += kLevelNames[index];
  if (colour) out += kReset;
  out += ' ';
  if (colour) out += kDim;
  out += target;
  out += ':';
  if (colour) out += kReset;
  out += ' ';
  bool first = true;
  for (const auto& field : fields) {
    if (!first) out += ' ';
    first = false;
    if (field.name != "message") {
      if (colour) {
        out += kItalic;
        out += field.name;
        out += kReset;
        out += kDim;
        out += '=';
        out += kReset;
      } else {
        out += field.name;
        out += '=';
      }
    }
    out += field.value;
  }
  out += '\n';
  return out;
}

std::optional<std::filesystem::path> local_data_dir(const EnvLookup& env) {
  if (auto xdg = env("XDG_DATA_HOME")) {
    const std::filesystem::path base(*xdg);
    // A relative or empty XDG_DATA_HOME is not absolute and falls through to HOME.
    if (base.is_absolute()) return base / "tolvane";
  }
  if (auto home = env("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".local" / "share" / "tolvane";
  }
  return std::nullopt;
}

Options options_from_env(const EnvLookup& env) {
  Options options;
  options.filter = env("TOLVANE_LOG");
  const auto no_color = env("NO_COLOR");
  // Any non-empty NO_COLOR turns colour off, even "0".
  options.colour = !no_color || no_color->empty();
  options.data_dir = local_data_dir(env);
  options.clock = std::make_shared<SystemClock>();
  options.console = std::make_shared<StderrConsole>();
  options.files = std::make_shared<RealLogFileSystem>();
  return options;
}

// threshold_ is declared after filter_, so it reads the member already filled and not the
// moved-from parameter.
Pipeline::Pipeline(Options options, std::unique_ptr<Filter> filter)
    : options_(std::move(options)), filter_(std::move(filter)), threshold_(filter_->threshold()) {}

// guard_ is declared last and so destroyed first: a guard never taken stops the writer while the
// other members still exist.
Pipeline::~Pipeline() = default;

Expected<std::unique_ptr<Pipeline>, std::string> Pipeline::create(Options options) {
  if (!options.clock) options.clock = std::make_shared<SystemClock>();
  if (!options.console) options.console = std::make_shared<StderrConsole>();
  if (!options.files) options.files = std::make_shared<RealLogFileSystem>();
  auto filter = std::make_unique<Filter>(Filter::from_variable(options.filter));
  // make_unique cannot reach the private constructor. The options are moved from here on, so the
  // code below reads them through o.
  std::unique_ptr<Pipeline> pipeline(new Pipeline(std::move(options), std::move(filter)));
  const Options& o = pipeline->options_;

  if (o.data_dir) {
    const std::filesystem::path dir = *o.data_dir / "logs";
    if (auto made = o.files->create_directories(dir); !made) {
      o.console->write_line("could not create log dir " + dir.string() + ": " + made.error() +
                            "\n");
    } else if (auto file = RollingFile::open(o.files, dir, o.clock); !file) {
      // A read-only or full log folder, or a folder in the file's place, must not keep the
      // window from opening: the console still gets every line.
      o.console->write_line("log file unavailable, logging to the console only: " +
                            file.error() + "\n");
    } else {
      auto writer = NonBlockingWriter::start(std::move(*file), o.queue_capacity);
      if (!writer) return unexpected(std::move(writer.error()));
      pipeline->writer_ = *writer;
      // The guard and writer_ share one writer. Once the guard is dropped, push refuses further
      // lines, and events reach only the console.
      pipeline->guard_ = LoggingGuard(std::make_unique<LoggingGuard::Impl>(*writer));
    }
  }

  pipeline->emit(Level::Info, "tolvane_lib::logging", {{"message", "logging initialized"}});
  return pipeline;
}

void Pipeline::emit(Level level, std::string_view target, const std::vector<Field>& fields) {
  // The integer comparison comes first and spares the scan over the directives for levels that
  // cannot pass anywhere.
  if (!enabled(level) || !filter_->passes(level, target)) return;
  // Read once, so the console and the file show the same time for an event.
  const auto now = options_.clock->now();
  std::string plain = format_line(now, level, target, fields, false);
  if (options_.colour) {
    options_.console->write_line(format_line(now, level, target, fields, true));
  } else {
    options_.console->write_line(plain);
  }
  // The file gets the line without colour codes. The result of push is ignored, so a full queue
  // loses the file line without delaying the caller.
  if (writer_) writer_->push(std::move(plain));
}

LoggingGuard Pipeline::take_guard() {
  if (!guard_) return LoggingGuard();
  LoggingGuard guard = std::move(*guard_);
  // Moving out leaves the optional engaged with an emptied guard; the reset sends later calls to
  // the early return.
  guard_.reset();
  return guard;
}

LoggingGuard init_with(Options options) {
  // exchange sets the flag and returns its old value in one step, so of two simultaneous calls
  // only one goes on.
  if (g_claimed.exchange(true)) {
    fatal("failed to set global default subscriber: a process-wide logging pipeline is "
          "already installed");
  }
  auto created = Pipeline::create(std::move(options));
  if (!created) fatal(created.error());
  // Taken before the release below, because the released pipeline is never destroyed and a guard
  // left inside it would never flush the writer.
  LoggingGuard guard = (*created)->take_guard();
  Pipeline* pipeline = created->release();
  // The pointer is stored before the threshold, which holds log() back at kOff until then. The
  // release store pairs with the acquire load in emit(), so other threads see a fully built
  // pipeline.
  g_pipeline.store(pipeline, std::memory_order_release);
  g_threshold.store(pipeline->threshold(), std::memory_order_release);
  return guard;
}

LoggingGuard init() { return init_with(options_from_env(process_env)); }

bool enabled(Level level) {
  // Relaxed is enough because the number only serves as an early filter; emit() does its own
  // acquire load before touching the pipeline.
  return static_cast<int>(level) >= g_threshold.load(std::memory_order_relaxed);
}

void emit(Level level, std::string_view target, std::vector<Field> fields) {
  Pipeline* pipeline = g_pipeline.load(std::memory_order_acquire);
  if (pipeline) pipeline->emit(level, target, fields);
}

}  // namespace tolvane_lib::logging
