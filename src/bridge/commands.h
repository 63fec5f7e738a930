#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/app_handle.h"
#include "bridge/args.h"
#include "bridge/error.h"
#include "base/expected.h"
#include "bridge/reply.h"
#include "base/runtime.h"

namespace tolvane_lib::commands {

/// Where a command's work happens: inside the dispatcher, wholly on its task, or through the gate.
enum class Runs { Main, Task, Gate };

/// What a command body may use besides its arguments.
struct Context {
  std::string_view command;
  AppHandle* app = nullptr;  // null only in tests
  runtime::Handle rt;
};

/// One row of the command table. `run` decodes, works and answers `reply` exactly once; the
/// dispatcher calls it on the main thread (Main) or on a new task (Task, Gate).
struct CommandSpec {
  std::string name;
  Runs runs = Runs::Task;
  bool reads_args = true;
  std::function<void(const Context&, nlohmann::json args, ReplyHandle reply)> run;
};

/// The process-wide gate: 12 permits, one per job running on the blocking pool.
inline constexpr std::size_t BLOCKING_SLOT_COUNT = 12;
extern runtime::Semaphore BLOCKING_SLOTS;

template <class T>
using BlockingJob = std::function<Result<T>()>;

namespace detail {

template <class R>
struct result_value;
template <class T>
struct result_value<Expected<T, AppError>> {
  using type = T;
};
template <class R>
using result_value_t = typename result_value<std::remove_cvref_t<R>>::type;

template <class R>
struct job_value;
template <class T>
struct job_value<Expected<BlockingJob<T>, AppError>> {
  using type = T;
};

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

/// A success value as JSON: Unit is null, an empty optional is null, records use their
/// ordered to_json (fields in declared order).
inline nlohmann::ordered_json encode(const Unit&) { return nullptr; }
template <class T>
nlohmann::ordered_json encode(const T& value) {
  return nlohmann::ordered_json(value);
}
template <class T>
nlohmann::ordered_json encode(const std::optional<T>& value) {
  return value ? encode(*value) : nlohmann::ordered_json(nullptr);
}

/// A failed reply whose body is the JSON string `text`.
Reply text_failure(std::string_view text);

/// The reply for a success value: its compact JSON, or the writer's message if writing fails.
template <class T>
Reply success_reply(const T& value) {
  try {
    return Reply{true, encode(value).dump()};
  } catch (const std::exception& e) {
    return text_failure(e.what());
  }
}

template <class T>
Reply to_reply(Result<T> result) {
  if (!result) return Reply{false, into_ipc_error(std::move(result).error())};
  return success_reply(*result);
}

namespace detail {

template <class... T, class Body>
CommandSpec synchronous(std::string name, Runs runs, std::tuple<args::Arg<T>...> specs,
                        Body body) {
  CommandSpec spec{std::move(name), runs, sizeof...(T) > 0, nullptr};
  spec.run = [specs = std::move(specs), body = std::move(body)](
                 const Context& ctx, nlohmann::json a, ReplyHandle reply) {
    auto decoded = args::decode_all(a, ctx.command, specs);
    if (!decoded) return reply(text_failure(decoded.error()));
    auto result = std::apply([&](auto&... v) { return body(ctx, std::move(v)...); }, *decoded);
    reply(to_reply(std::move(result)));
  };
  return spec;
}

}  // namespace detail

/// A row run on the main thread inside the dispatcher: body(const Context&, T...) -> Result<R>.
template <class... T, class Body>
CommandSpec on_main(std::string name, std::tuple<args::Arg<T>...> specs, Body body) {
  return detail::synchronous(std::move(name), Runs::Main, std::move(specs), std::move(body));
}

/// A row run wholly on its task: body(const Context&, T...) -> Result<R>.
template <class... T, class Body>
CommandSpec on_task(std::string name, std::tuple<args::Arg<T>...> specs, Body body) {
  return detail::synchronous(std::move(name), Runs::Task, std::move(specs), std::move(body));
}

/// A gated row without preparation: job(T...) -> Result<R> runs on the blocking pool.
template <class... T, class Job>
CommandSpec through_gate(std::string name, std::tuple<args::Arg<T>...> specs, Job job) {
  CommandSpec spec{std::move(name), Runs::Gate, sizeof...(T) > 0, nullptr};
  spec.run = [specs = std::move(specs), job = std::move(job)](
                 const Context& ctx, nlohmann::json a, ReplyHandle reply) {
    auto decoded = args::decode_all(a, ctx.command, specs);
    if (!decoded) return reply(text_failure(decoded.error()));
    run_blocking(
        ctx.rt,
        [job, values = std::move(*decoded)]() mutable { return std::apply(job, std::move(values)); },
        [reply = std::move(reply)](auto result) { reply(to_reply(std::move(result))); });
  };
  return spec;
}

/// A gated row with preparation on the task: prepare(const Context&, T...) ->
/// Result<BlockingJob<R>>. A failed preparation replies at once and never takes a permit.
template <class... T, class Prepare>
CommandSpec prepared_gate(std::string name, std::tuple<args::Arg<T>...> specs, Prepare prepare) {
  CommandSpec spec{std::move(name), Runs::Gate, sizeof...(T) > 0, nullptr};
  spec.run = [specs = std::move(specs), prepare = std::move(prepare)](
                 const Context& ctx, nlohmann::json a, ReplyHandle reply) {
    auto decoded = args::decode_all(a, ctx.command, specs);
    if (!decoded) return reply(text_failure(decoded.error()));
    auto job = std::apply([&](auto&... v) { return prepare(ctx, std::move(v)...); }, *decoded);
    using R = typename detail::job_value<decltype(job)>::type;
    if (!job) return reply(Reply{false, into_ipc_error(std::move(job).error())});
    run_blocking(ctx.rt, std::move(*job),
                 [reply = std::move(reply)](Result<R> result) { reply(to_reply(std::move(result))); });
  };
  return spec;
}

/// The product's command table.
std::vector<CommandSpec> command_table();

/// Matches incoming calls against a command table and starts them.
class Dispatcher {
 public:
  Dispatcher(std::vector<CommandSpec> table, runtime::Runtime& rt, AppHandle* app);

  /// Main thread. False when no command has this name (whole, case-sensitive): the shell then
  /// fails the call with not_found_reply(name). Otherwise `reply` is answered exactly once.
  bool dispatch(const std::string& name, nlohmann::json args, ReplyHandle reply);

 private:
  std::shared_ptr<const std::vector<CommandSpec>> table_;
  runtime::Handle rt_;
  AppHandle* app_;
};

/// The JSON string "Command {name} not found".
std::string not_found_reply(const std::string& name);

}  // namespace tolvane_lib::commands
