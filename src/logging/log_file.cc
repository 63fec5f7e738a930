/*
 * Writes log lines to daily files without making the logging threads wait for the disk. `push`
 * puts a line into a bounded queue; one background thread takes the queued lines in batches and
 * hands them to a RollingFile, which picks the file by the clock and switches when the day
 * changes. A full queue drops lines rather than blocking. `stop` lets the thread empty the queue,
 * but gives up after a time limit, so the queue and file live in a state that the thread shares
 * and can outlast the writer.
 */
#include "logging/log_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "base/file_access.h"

namespace tolvane_lib::logging {
namespace {

constexpr const char* kWriterThreadName = "tolvane-logfile";

class RealLogFile final : public LogFile {
 public:
  explicit RealLogFile(file_access::Fd fd) : fd_(std::move(fd)) {}

  bool write(std::string_view bytes) override { return file_access::write_all(fd_.get(), bytes) == 0; }

 private:
  file_access::Fd fd_;
};

}  // namespace

Expected<Unit, std::string> RealLogFileSystem::create_directories(
    const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return unexpected(ec.message());
  return Unit{};
}

Expected<std::unique_ptr<LogFile>, std::string> RealLogFileSystem::open_append(
    const std::filesystem::path& file) {
  // O_APPEND makes a restart on the same day continue the existing file instead of overwriting it.
  file_access::Fd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  // The plain system text: log set-up failures go to the console, not to the interface.
  if (!fd) return unexpected(std::string(std::strerror(errno)));
  return std::unique_ptr<LogFile>(std::make_unique<RealLogFile>(std::move(fd)));
}

std::string log_file_name(std::chrono::system_clock::time_point time) {
  // system_clock counts from the Unix epoch in UTC, so the file changes at midnight UTC, not local
  // midnight.
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(time)};
  char buf[32];
  std::snprintf(buf, sizeof buf, "app.log.%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return buf;
}

RollingFile::RollingFile(std::shared_ptr<LogFileSystem> fs, std::filesystem::path dir,
                         std::shared_ptr<Clock> clock, std::string name,
                         std::unique_ptr<LogFile> file)
    : fs_(std::move(fs)),
      dir_(std::move(dir)),
      clock_(std::move(clock)),
      name_(std::move(name)),
      file_(std::move(file)) {}

Expected<std::unique_ptr<RollingFile>, std::string> RollingFile::open(
    std::shared_ptr<LogFileSystem> fs, std::filesystem::path dir, std::shared_ptr<Clock> clock) {
  std::string name = log_file_name(clock->now());
  const std::filesystem::path path = dir / name;
  auto file = fs->open_append(path);
  if (!file) return unexpected("could not open " + path.string() + ": " + file.error());
  // The constructor is private, so make_unique cannot call it.
  return std::unique_ptr<RollingFile>(new RollingFile(std::move(fs), std::move(dir),
                                                      std::move(clock), std::move(name),
                                                      std::move(*file)));
}

void RollingFile::write_lines(const std::vector<std::string>& lines) {
  // Lines of one day go out in one write; a write the system refuses loses those lines,
  // as there is nowhere left to report it.
  std::string pending;
  // Clears the text even after a refused write, so those lines are not repeated in the next flush.
  const auto flush = [&] {
    if (!pending.empty()) file_->write(pending);
    pending.clear();
  };
  for (const auto& line : lines) {
    // The day is taken when the line is written, not when it was queued: a line pushed just before
    // midnight can land in the next day's file.
    std::string name = log_file_name(clock_->now());
    if (name != name_) {
      // Lines gathered so far belong to the old file and must go out before `file_` is replaced.
      flush();
      // On failure `name_` keeps the old day, so the next line tries to open the new file again.
      if (auto next = fs_->open_append(dir_ / name)) {
        file_ = std::move(*next);
        name_ = std::move(name);
      }
    }
    pending += line;
  }
  flush();
}

// `mu` guards the queue, the counters and both flags. `file` and `capacity` are set before the
// thread starts, and from then on the thread alone uses `file`.
struct NonBlockingWriter::State {
  std::unique_ptr<RollingFile> file;
  size_t capacity = 0;

  std::mutex mu;
  std::condition_variable wake;      // the writer waits here for lines or a stop request
  std::condition_variable progress;  // stop waits here for room and for the writer to finish
  std::vector<std::string> queue;
  size_t pending = 0;  // accepted and not yet written, including the batch being written
  bool stopping = false;
  bool finished = false;
  uint64_t dropped = 0;

  void run() {
    pthread_setname_np(pthread_self(), kWriterThreadName);
    std::vector<std::string> batch;
    std::unique_lock lock(mu);
    for (;;) {
      wake.wait(lock, [&] { return !queue.empty() || stopping; });
      // An empty queue here means a stop was requested; while lines remain they are written first,
      // even when stopping.
      if (queue.empty()) break;
      // Swapping leaves an empty queue behind, so `push` can go on while the slow write runs
      // without the lock.
      batch.swap(queue);
      lock.unlock();
      file->write_lines(batch);
      lock.lock();
      // Lowered only after the write, so a batch in progress still takes up room: with capacity 3
      // and 3 lines being written, a push is dropped although the queue is empty.
      pending -= batch.size();
      batch.clear();
      progress.notify_all();
    }
    finished = true;
    progress.notify_all();
  }
};

NonBlockingWriter::NonBlockingWriter(std::shared_ptr<State> state) : state_(std::move(state)) {}

Expected<std::shared_ptr<NonBlockingWriter>, std::string> NonBlockingWriter::start(
    std::unique_ptr<RollingFile> file, size_t capacity) {
  auto state = std::make_shared<State>();
  state->file = std::move(file);
  state->capacity = capacity;
  std::shared_ptr<NonBlockingWriter> writer(new NonBlockingWriter(state));
  try {
    // The thread owns the state too, so a writer abandoned by `stop` can still finish safely.
    writer->thread_ = std::thread([state] { state->run(); });
  } catch (const std::system_error& e) {
    // `thread_` was not set, so the destructor of `writer` finds nothing to join and skips `stop`.
    return unexpected(std::string("failed to spawn the log writer thread \"") +
                      kWriterThreadName + "\": " + e.what());
  }
  return writer;
}

NonBlockingWriter::~NonBlockingWriter() {
  // Destroying a joinable std::thread ends the process, so a writer that was not stopped is
  // stopped here, taking about 1.1 seconds at most for the two waits.
  if (thread_.joinable()) stop(std::chrono::milliseconds(100), std::chrono::seconds(1));
}

bool NonBlockingWriter::push(std::string line) {
  {
    std::lock_guard lock(state_->mu);
    // Lines refused because of a stop are not added to `dropped`.
    if (state_->stopping) return false;
    if (state_->pending >= state_->capacity) {
      ++state_->dropped;
      return false;
    }
    state_->queue.push_back(std::move(line));
    ++state_->pending;
  }
  state_->wake.notify_one();
  return true;
}

bool NonBlockingWriter::stop(std::chrono::milliseconds room_wait,
                             std::chrono::milliseconds flush_wait) {
  std::unique_lock lock(state_->mu);
  if (!state_->stopping) {
    // Pushes are still accepted during this wait, since `stopping` is not yet set. A later call
    // skips this part and waits just for the thread to finish.
    state_->progress.wait_for(lock, room_wait, [&] {
      return state_->pending < state_->capacity || state_->finished;
    });
    state_->stopping = true;
    state_->wake.notify_one();
  }
  const bool done = state_->progress.wait_for(lock, flush_wait, [&] { return state_->finished; });
  lock.unlock();
  if (thread_.joinable()) {
    if (done) {
      thread_.join();
    } else {
      thread_.detach();  // stuck in a write; it still holds the state it needs
    }
  }
  return done;
}

uint64_t NonBlockingWriter::dropped() const {
  std::lock_guard lock(state_->mu);
  return state_->dropped;
}

}  // namespace tolvane_lib::logging
