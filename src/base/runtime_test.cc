/*
 * Exercises the worker pool, the blocking pool, shutdown and the semaphore with real threads.
 * Counter lets a test wait until work has reached a point, and Gate holds jobs there, so most
 * checks rest on events rather than on timing. Tests that look at shutdown put the Runtime in an
 * inner block, because its destructor is what stops the queues and joins the threads; state
 * inspected afterwards is declared outside that block.
 */
#include "base/runtime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tolvane_lib::runtime {
namespace {

using namespace std::chrono_literals;

/// A counter that tests can wait on without sleeping blindly.
class Counter {
 public:
  void add(int n = 1) {
    std::lock_guard lk(mu_);
    value_ += n;
    // Notifying under the lock matters for counters on a test's stack: a waiter that sees the
    // final value cannot return, and destroy the condition variable, before this call is done.
    cv_.notify_all();
  }
  /// True once the value reached `n`; false after a generous deadline (a hang, not a timing check).
  bool wait_for_at_least(int n) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, 10s, [&] { return value_ >= n; });
  }
  int value() {
    std::lock_guard lk(mu_);
    return value_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int value_ = 0;
};

/// A gate that blocked jobs wait on until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard lk(mu_);
    // Stays true from here on, so jobs that reach wait() after the opening pass straight through.
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(RuntimeTest, TasksRunOnWorkersNotTheCaller) {
  Runtime rt(Runtime::Options{.workers = 3});
  EXPECT_EQ(rt.worker_count(), 3u);
  Counter done;
  std::mutex mu;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(rt.spawn([&] {
      {
        // Several workers insert at once, and std::set has no locking of its own.
        std::lock_guard lk(mu);
        threads.insert(std::this_thread::get_id());
      }
      done.add();
    }));
  }
  ASSERT_TRUE(done.wait_for_at_least(100));
  std::lock_guard lk(mu);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  // An upper bound only: scheduling decides how many of the three workers get a task, and one fast
  // worker could take them all.
  EXPECT_LE(threads.size(), 3u);
}

TEST(RuntimeTest, ThrowingWorkIsContainedAndLaterWorkStillRuns) {
  // With a single worker and a first-in, first-out queue, the counting task can run only after the
  // same thread has survived both throws. The int thrown below shows that containment is not
  // limited to std::exception.
  Runtime rt(Runtime::Options{.workers = 1});
  Counter done;
  rt.spawn([] { throw std::runtime_error("task"); });
  rt.spawn([] { throw 7; });
  rt.spawn_blocking([] { throw std::runtime_error("job"); });
  rt.spawn([&] { done.add(); });
  rt.spawn_blocking([&] { done.add(); });
  EXPECT_TRUE(done.wait_for_at_least(2));
}

TEST(RuntimeTest, BlockingPoolGrowsPastTheWorkersAndIdleThreadsExit) {
  // The short keep-alive lets the pool drain quickly enough for the test to watch it; the default
  // is ten seconds.
  Runtime rt(Runtime::Options{.workers = 2, .blocking_keep_alive = 20ms});
  constexpr int kJobs = 20;
  Gate gate;
  Counter started;
  Counter finished;
  for (int i = 0; i < kJobs; ++i) {
    rt.spawn_blocking([&] {
      started.add();
      gate.wait();
      finished.add();
    });
  }
  // Every job blocks until all have started, so they must run on distinct threads at once.
  ASSERT_TRUE(started.wait_for_at_least(kJobs));
  // No thread can turn idle while the gate is shut, so each of the 20 jobs needed a new one.
  EXPECT_EQ(rt.blocking_thread_count(), static_cast<std::size_t>(kJobs));
  gate.open();
  ASSERT_TRUE(finished.wait_for_at_least(kJobs));

  auto deadline = std::chrono::steady_clock::now() + 10s;
  // Polling does part of the work: blocking_thread_count() joins the threads that have left their
  // loop and removes them from the count. The deadline turns a pool that fails to shrink into a
  // failure instead of a hang.
  while (rt.blocking_thread_count() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(rt.blocking_thread_count(), 0u);

  // A pool that shrank to nothing starts threads again.
  Counter again;
  rt.spawn_blocking([&] { again.add(); });
  EXPECT_TRUE(again.wait_for_at_least(1));
}

TEST(RuntimeTest, BlockingPoolQueuesBeyondItsThreadLimit) {
  Runtime rt(Runtime::Options{.workers = 1, .max_blocking_threads = 2});
  Gate gate;
  Counter started;
  for (int i = 0; i < 5; ++i) {
    rt.spawn_blocking([&] {
      started.add();
      gate.wait();
    });
  }
  ASSERT_TRUE(started.wait_for_at_least(2));
  // Gives a third job time to start if the limit of two were not kept; an absence cannot be waited
  // for as an event.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(started.value(), 2);
  EXPECT_EQ(rt.blocking_thread_count(), 2u);
  gate.open();
  // The two existing threads take the three queued jobs once their own have finished.
  EXPECT_TRUE(started.wait_for_at_least(5));
}

TEST(RuntimeTest, ShutdownDropsQueuedWorkAndRefusesNewWork) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  std::atomic<bool> ran{false};
  Counter worker_busy;
  std::optional<Handle> handle;
  {
    Runtime rt(Runtime::Options{.workers = 1});
    // Kept beyond the runtime's lifetime: the handle shares ownership of the queues, so the calls
    // after the block still have a valid object to ask.
    handle = rt.handle();
    Handle h = rt.handle();
    // Keeps the only worker busy until shutdown has begun.
    rt.spawn([&worker_busy, h] {
      worker_busy.add();
      while (h.accepting()) std::this_thread::sleep_for(1ms);
    });
    // Once the first task is known to be running, the next one has to stay queued, since there is
    // no other worker to take it.
    ASSERT_TRUE(worker_busy.wait_for_at_least(1));
    // Queued behind the busy worker; it owns `token` and must be destroyed, not run.
    rt.spawn([token = std::move(token), &ran] { ran = true; });
  }
  EXPECT_FALSE(ran);
  // The closure held the only strong reference, so an expired pointer proves that the dropped task
  // was destroyed and not merely skipped.
  EXPECT_TRUE(watch.expired());
  ASSERT_TRUE(handle.has_value());
  EXPECT_FALSE(handle->accepting());
  std::atomic<bool> ran_late{false};
  EXPECT_FALSE(handle->spawn([&] { ran_late = true; }));
  EXPECT_FALSE(handle->spawn_blocking([&] { ran_late = true; }));
  EXPECT_FALSE(ran_late);
}

TEST(RuntimeTest, ShutdownWaitsForARunningBlockingJob) {
  std::atomic<bool> finished{false};
  Counter started;
  {
    Runtime rt(Runtime::Options{.workers = 1});
    rt.spawn_blocking([&] {
      started.add();
      std::this_thread::sleep_for(30ms);
      finished = true;
    });
    // Without this wait the job might still be queued when the destructor runs, and would then be
    // dropped instead of waited for.
    ASSERT_TRUE(started.wait_for_at_least(1));
  }
  // The flag is set after a 30 ms sleep, so it is true here only because the destructor joined the
  // blocking thread.
  EXPECT_TRUE(finished);
}

TEST(SemaphoreTest, PermitsAreCountedAndReturnedOnDestruction) {
  Semaphore sem(2);
  EXPECT_EQ(sem.available(), 2u);
  std::optional<Permit> a = sem.try_acquire();
  std::optional<Permit> b = sem.try_acquire();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(sem.try_acquire().has_value());
  EXPECT_EQ(sem.available(), 0u);

  // Moves the permit out of the optional, which stays engaged around an empty permit; the reset
  // below destroys that empty one.
  Permit moved = std::move(*a);
  a.reset();  // the moved-from permit gives nothing back
  EXPECT_EQ(sem.available(), 0u);
  moved.release();
  EXPECT_FALSE(static_cast<bool>(moved));
  EXPECT_EQ(sem.available(), 1u);
  moved.release();  // releasing twice is a no-op
  EXPECT_EQ(sem.available(), 1u);
  b.reset();
  EXPECT_EQ(sem.available(), 2u);
}

TEST(SemaphoreTest, WaitersAreServedInArrivalOrderWithoutBarging) {
  Runtime rt(Runtime::Options{.workers = 4});
  Semaphore sem(1);
  std::optional<Permit> held = sem.try_acquire();
  ASSERT_TRUE(held);

  std::mutex mu;
  std::vector<int> order;
  Counter done;
  constexpr int kWaiters = 8;
  for (int i = 0; i < kWaiters; ++i) {
    // The index is captured by value because the callback runs after the loop has moved on.
    sem.acquire(rt.handle(), [&, i](Permit p) {
      {
        std::lock_guard lk(mu);
        order.push_back(i);
      }
      // Releasing only after recording the index is what makes the order testable on four workers:
      // the next waiter is not granted the permit until this entry is in place. Releasing before
      // add() also ensures the permit is back when the test checks available().
      p.release();
      done.add();
    });
  }
  EXPECT_EQ(sem.waiting(), static_cast<std::size_t>(kWaiters));
  // A free permit is not taken ahead of the queue.
  EXPECT_FALSE(sem.try_acquire().has_value());

  // Starts the chain: this permit goes to waiter 0, whose release passes it to waiter 1, and so on
  // through 7.
  held.reset();
  ASSERT_TRUE(done.wait_for_at_least(kWaiters));
  std::lock_guard lk(mu);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(sem.available(), 1u);
  EXPECT_EQ(sem.waiting(), 0u);
}

TEST(SemaphoreTest, WaitersHoldNoThread) {
  // One worker, many waiters: if waiting took a thread, the release below could never run.
  Runtime rt(Runtime::Options{.workers = 1});
  Semaphore sem(1);
  std::optional<Permit> held = sem.try_acquire();
  Counter done;
  for (int i = 0; i < 50; ++i) {
    // The unnamed permit is returned when the callback's parameter is destroyed, which queues the
    // next waiter on the same worker.
    sem.acquire(rt.handle(), [&](Permit) { done.add(); });
  }
  Counter released;
  rt.spawn([&] {
    held.reset();
    released.add();
  });
  ASSERT_TRUE(released.wait_for_at_least(1));
  EXPECT_TRUE(done.wait_for_at_least(50));
}

TEST(SemaphoreTest, AWaiterOfAStoppedRuntimePassesItsTurnOn) {
  Semaphore sem(1);
  std::optional<Permit> held = sem.try_acquire();
  Runtime live(Runtime::Options{.workers = 1});
  bool stale_ran = false;
  {
    Runtime gone(Runtime::Options{.workers = 1});
    // Queued first, so the release reaches this waiter before the live one. Its handle outlives
    // the runtime and reports that it no longer accepts work, which makes the semaphore discard
    // the callback and try the next waiter.
    sem.acquire(gone.handle(), [&](Permit) { stale_ran = true; });
  }
  Counter done;
  sem.acquire(live.handle(), [&](Permit p) {
    p.release();
    done.add();
  });
  held.reset();
  ASSERT_TRUE(done.wait_for_at_least(1));
  EXPECT_FALSE(stale_ran);
  // The permit skipped the stale waiter without being lost: one existed at the start and one is
  // free at the end.
  EXPECT_EQ(sem.available(), 1u);
}

}  // namespace
}  // namespace tolvane_lib::runtime
