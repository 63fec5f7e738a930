#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace tolvane_lib::runtime {

namespace detail {
struct Core;
struct SemaphoreState;
}  // namespace detail

/// A copyable reference to a runtime's queues. It stays safe to use after the runtime is gone:
/// work handed to a stopped runtime is dropped (destroyed unrun) and the call returns false.
class Handle {
 public:
  explicit Handle(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}
  /// Queues a short, non-blocking task for the worker threads; false if the runtime has stopped.
  bool spawn(std::function<void()> task) const;
  /// Queues a job that may block (files, child processes) on the blocking pool; false if stopped
  /// or if the pool has no thread and cannot start one.
  bool spawn_blocking(std::function<void()> job) const;
  /// False once the runtime has begun shutting down.
  bool accepting() const;

 private:
  std::shared_ptr<detail::Core> core_;
};

/// A fixed pool of worker threads for tasks plus a blocking pool that grows on demand and lets
/// idle threads exit. A task or job that throws is caught and dropped; it never ends the process.
class Runtime {
 public:
  struct Options {
    unsigned workers = 0;  // 0: one per hardware thread, at least 2
    unsigned max_blocking_threads = 512;
    std::chrono::milliseconds blocking_keep_alive{10000};
  };

  Runtime();
  explicit Runtime(Options options);
  /// Stops taking work, drops what is still queued, and joins every thread; a blocking job that
  /// is running is waited for.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  /// The process-wide runtime, started on first use and shut down at process exit.
  static Runtime& shared();

  bool spawn(std::function<void()> task) { return handle().spawn(std::move(task)); }
  bool spawn_blocking(std::function<void()> job) { return handle().spawn_blocking(std::move(job)); }
  Handle handle() const { return Handle(core_); }

  unsigned worker_count() const;
  /// Threads currently in the blocking pool, busy or idle.
  std::size_t blocking_thread_count() const;

 private:
  std::shared_ptr<detail::Core> core_;
};

class Semaphore;

/// One permit of a Semaphore; returned to it when destroyed. Move-only.
class Permit {
 public:
  Permit() = default;
  Permit(Permit&& other) noexcept = default;
  Permit& operator=(Permit&& other) noexcept;
  ~Permit();
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;

  /// Returns the permit now (a no-op for an empty or moved-from permit).
  void release();
  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend class Semaphore;
  friend struct detail::SemaphoreState;
  explicit Permit(std::shared_ptr<detail::SemaphoreState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::SemaphoreState> state_;
};

/// An asynchronous counting semaphore: a waiter holds no thread, and waiters are served in the
/// order in which they began to wait.
class Semaphore {
 public:
  explicit Semaphore(std::size_t permits);

  /// Calls `then` with a permit on a worker of `rt` once one is granted (FIFO). If `rt` has
  /// stopped by then, `then` is dropped unrun and the permit goes to the next waiter.
  void acquire(Handle rt, std::function<void(Permit)> then);
  /// Like acquire, but `then` runs on whichever thread frees the permit (or the caller's, if
  /// one is free now). For short, non-blocking hand-offs only.
  void acquire_inline(std::function<void(Permit)> then);
  /// A permit at once if one is free and nobody is waiting, otherwise nothing.
  std::optional<Permit> try_acquire();

  std::size_t available() const;
  std::size_t waiting() const;

 private:
  std::shared_ptr<detail::SemaphoreState> state_;
};

}  // namespace tolvane_lib::runtime
