#include "base/runtime.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tolvane_lib::runtime {

namespace detail {

struct Core {
  // Worker pool.
  mutable std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  std::vector<std::thread> workers;

  // Blocking pool.
  mutable std::mutex bmu;
  std::condition_variable bcv;
  std::deque<std::function<void()>> jobs;
  bool bstopping = false;
  std::size_t idle = 0;     // idle threads not yet promised a wake-up
  std::size_t wakeups = 0;  // wake-ups promised to idle threads
  std::list<std::thread> bthreads;
  std::vector<std::thread::id> exited;
  unsigned max_blocking = 512;
  std::chrono::milliseconds keep_alive{10000};

  void worker_loop() {
    std::unique_lock lk(mu);
    for (;;) {
      cv.wait(lk, [&] { return stopping || !tasks.empty(); });
      if (stopping) return;
      std::function<void()> task = std::move(tasks.front());
      tasks.pop_front();
      lk.unlock();
      run_caught(task);
      task = nullptr;  // destroy captured state outside the lock
      lk.lock();
    }
  }

  void blocking_loop() {
    std::unique_lock lk(bmu);
    for (;;) {
      if (!jobs.empty()) {
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        lk.unlock();
        run_caught(job);
        job = nullptr;
        lk.lock();
        continue;
      }
      if (bstopping) break;
      ++idle;
      bool woken = bcv.wait_for(lk, keep_alive, [&] { return wakeups > 0 || bstopping; });
      if (wakeups > 0) {
        --wakeups;  // the spawner already took us off `idle`
        continue;
      }
      --idle;
      if (!woken && jobs.empty()) break;
    }
    exited.push_back(std::this_thread::get_id());
  }

  static void run_caught(std::function<void()>& f) {
    try {
      f();
    } catch (...) {
      // A failing task must not end the process; whoever cares reports it through its own result.
    }
  }

  /// Joins blocking threads that have left their loop; called without `bmu` held.
  void reap_exited() {
    std::list<std::thread> done;
    {
      std::lock_guard lk(bmu);
      if (exited.empty()) return;
      for (auto it = bthreads.begin(); it != bthreads.end();) {
        auto found = std::find(exited.begin(), exited.end(), it->get_id());
        if (found != exited.end()) {
          exited.erase(found);
          auto next = std::next(it);
          done.splice(done.end(), bthreads, it);
          it = next;
        } else {
          ++it;
        }
      }
    }
    for (std::thread& t : done) t.join();
  }
};

struct SemaphoreState : std::enable_shared_from_this<SemaphoreState> {
  struct Waiter {
    std::optional<Handle> rt;  // none: run `then` on the releasing thread
    std::function<void(Permit)> then;
  };

  mutable std::mutex mu;
  std::size_t available = 0;
  std::deque<Waiter> waiters;

  /// Hands a freed permit to the first waiter whose runtime still runs, else keeps it.
  void release_one() {
    for (;;) {
      std::optional<Waiter> next;
      {
        std::lock_guard lk(mu);
        if (waiters.empty()) {
          ++available;
          return;
        }
        next.emplace(std::move(waiters.front()));
        waiters.pop_front();
      }
      if (!next->rt) {
        try {
          next->then(Permit(shared_from_this()));
        } catch (...) {
          // Runs inside a permit's destructor; the permit has already passed on by now.
        }
        return;
      }
      if (!next->rt->accepting()) continue;  // `next` dies here, outside the lock
      grant(*next->rt, std::move(next->then));
      return;
    }
  }

  void grant(const Handle& rt, std::function<void(Permit)> then) {
    // Tasks must be copyable, so the move-only permit rides in a shared box.
    std::shared_ptr<Permit> held(new Permit(shared_from_this()));
    rt.spawn([then = std::move(then), held = std::move(held)] { then(std::move(*held)); });
  }
};

}  // namespace detail

namespace {

/// Joins every thread; one that is the caller itself (exit() called from inside a task) is
/// detached instead, since it cannot wait for itself.
template <class Threads>
void join_all(Threads& threads) {
  for (std::thread& t : threads) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
}

}  // namespace

bool Handle::spawn(std::function<void()> task) const {
  {
    std::lock_guard lk(core_->mu);
    if (core_->stopping) return false;  // `task` is destroyed by the caller, outside the lock
    core_->tasks.push_back(std::move(task));
  }
  core_->cv.notify_one();
  return true;
}

bool Handle::spawn_blocking(std::function<void()> job) const {
  core_->reap_exited();
  std::lock_guard lk(core_->bmu);
  if (core_->bstopping) return false;
  core_->jobs.push_back(std::move(job));
  if (core_->idle > 0) {
    --core_->idle;
    ++core_->wakeups;
    core_->bcv.notify_one();
  } else if (core_->bthreads.size() < core_->max_blocking) {
    detail::Core* core = core_.get();
    try {
      core_->bthreads.emplace_back([core] { core->blocking_loop(); });
    } catch (const std::system_error&) {
      // No new thread: a busy one takes the job later, unless there is none at all.
      if (core_->bthreads.empty()) {
        job = std::move(core_->jobs.back());
        core_->jobs.pop_back();
        return false;
      }
    }
  }
  // Otherwise a busy thread takes the job when it finishes its own.
  return true;
}

bool Handle::accepting() const {
  std::lock_guard lk(core_->mu);
  return !core_->stopping;
}

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options) : core_(std::make_shared<detail::Core>()) {
  unsigned n = options.workers;
  if (n == 0) n = std::max(2u, std::thread::hardware_concurrency());
  core_->max_blocking = std::max(1u, options.max_blocking_threads);
  core_->keep_alive = options.blocking_keep_alive;
  detail::Core* core = core_.get();
  for (unsigned i = 0; i < n; ++i) core_->workers.emplace_back([core] { core->worker_loop(); });
}

Runtime::~Runtime() {
  std::deque<std::function<void()>> dropped_tasks;
  std::deque<std::function<void()>> dropped_jobs;
  {
    std::lock_guard lk(core_->mu);
    core_->stopping = true;
    dropped_tasks.swap(core_->tasks);
  }
  core_->cv.notify_all();
  join_all(core_->workers);
  core_->workers.clear();

  {
    std::lock_guard lk(core_->bmu);
    core_->bstopping = true;
    dropped_jobs.swap(core_->jobs);
  }
  core_->bcv.notify_all();
  // Destroying unrun work may hand back permits or try to spawn more; both find us stopped.
  dropped_jobs.clear();
  dropped_tasks.clear();

  std::list<std::thread> threads;
  {
    std::lock_guard lk(core_->bmu);
    threads.swap(core_->bthreads);
    core_->exited.clear();
  }
  join_all(threads);
}

Runtime& Runtime::shared() {
  static Runtime rt;
  return rt;
}

unsigned Runtime::worker_count() const { return static_cast<unsigned>(core_->workers.size()); }

std::size_t Runtime::blocking_thread_count() const {
  core_->reap_exited();
  std::lock_guard lk(core_->bmu);
  return core_->bthreads.size();
}

Permit& Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

Permit::~Permit() { release(); }

void Permit::release() {
  if (auto state = std::move(state_)) state->release_one();
}

Semaphore::Semaphore(std::size_t permits) : state_(std::make_shared<detail::SemaphoreState>()) {
  state_->available = permits;
}

void Semaphore::acquire(Handle rt, std::function<void(Permit)> then) {
  {
    std::lock_guard lk(state_->mu);
    if (state_->available == 0 || !state_->waiters.empty()) {
      state_->waiters.push_back({std::move(rt), std::move(then)});
      return;
    }
    --state_->available;
  }
  state_->grant(rt, std::move(then));
}

void Semaphore::acquire_inline(std::function<void(Permit)> then) {
  {
    std::lock_guard lk(state_->mu);
    if (state_->available == 0 || !state_->waiters.empty()) {
      state_->waiters.push_back({std::nullopt, std::move(then)});
      return;
    }
    --state_->available;
  }
  then(Permit(state_));
}

std::optional<Permit> Semaphore::try_acquire() {
  std::lock_guard lk(state_->mu);
  if (state_->available == 0 || !state_->waiters.empty()) return std::nullopt;
  --state_->available;
  return Permit(state_);
}

std::size_t Semaphore::available() const {
  std::lock_guard lk(state_->mu);
  return state_->available;
}

std::size_t Semaphore::waiting() const {
  std::lock_guard lk(state_->mu);
  return state_->waiters.size();
}

}  // namespace tolvane_lib::runtime
