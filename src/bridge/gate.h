#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/expected.h"
#include "base/runtime.h"
#include "core/app_error.h"
#include "core/blocking_job.h"

namespace tolvane_lib::commands {

/// The process-wide gate: 12 permits, one per job running on the blocking pool.
inline constexpr std::size_t BLOCKING_SLOT_COUNT = 12;
extern runtime::Semaphore BLOCKING_SLOTS;

namespace detail {

template <class R>
struct result_value;
template <class T>
struct result_value<Expected<T, AppError>> {
  using type = T;
};
template <class R>
using result_value_t = typename result_value<std::remove_cvref_t<R>>::type;

/// The error for a job that ended by throwing (`what` is null for a non-standard exception).
AppError join_failed(const char* what);

template <class T>
struct GateCall {
  runtime::Handle rt;
  BlockingJob<T> job;
  std::function<void(Result<T>)> then;
  runtime::Permit permit;
  std::optional<Result<T>> result;
};

/// Frees the permit first, then hands the result to the continuation on a worker.
template <class T>
void finish(const std::shared_ptr<GateCall<T>>& call) {
  call->job = nullptr;
  call->permit.release();
  call->rt.spawn([call] { call->then(std::move(*call->result)); });
}

}  // namespace detail

/// Runs `job` on the blocking pool of `rt` under one permit of `slots`, waiting for the permit
/// without holding a thread (first come, first served). The permit is returned as soon as the
/// job ends; `then` gets the job's result on a worker of `rt`, or `unexpected` "background task
/// join failed: ..." when the job threw.
template <class T>
void run_blocking_with(runtime::Semaphore& slots, runtime::Handle rt, BlockingJob<T> job,
                       std::function<void(Result<T>)> then) {
  auto call = std::make_shared<detail::GateCall<T>>(
      detail::GateCall<T>{rt, std::move(job), std::move(then), {}, std::nullopt});
  auto start = [call](runtime::Permit permit) {
    call->permit = std::move(permit);
    runtime::Handle rt = call->rt;
    bool queued = rt.spawn_blocking([call] {
      try {
        call->result.emplace(call->job());
      } catch (const std::exception& e) {
        call->result.emplace(unexpected(detail::join_failed(e.what())));
      } catch (...) {
        call->result.emplace(unexpected(detail::join_failed(nullptr)));
      }
      detail::finish(call);
    });
    if (!queued) {
      call->result.emplace(unexpected(detail::join_failed("the blocking pool refused the job")));
      detail::finish(call);
    }
  };
  // Starting a job only queues it, so it can run on whichever thread frees the permit.
  slots.acquire_inline(std::move(start));
}

/// run_blocking_with over BLOCKING_SLOTS; the result type comes from the job.
template <class Job, class Then>
void run_blocking(runtime::Handle rt, Job job, Then then) {
  using T = detail::result_value_t<std::invoke_result_t<Job&>>;
  run_blocking_with<T>(BLOCKING_SLOTS, std::move(rt), BlockingJob<T>(std::move(job)),
                       std::function<void(Result<T>)>(std::move(then)));
}

/// run_blocking on the process-wide runtime.
template <class Job, class Then>
void run_blocking(Job job, Then then) {
  run_blocking(runtime::Runtime::shared().handle(), std::move(job), std::move(then));
}

}  // namespace tolvane_lib::commands
