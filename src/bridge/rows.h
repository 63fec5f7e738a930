#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "base/runtime.h"
#include "bridge/args.h"
#include "bridge/gate.h"
#include "bridge/reply.h"
#include "bridge/reply_encoding.h"
#include "core/app_error.h"
#include "core/app_handle.h"

namespace tolvane_lib::commands {

/// Where a command's work happens: inside the dispatcher, wholly on its task, or through the gate.
enum class Runs { Main, Task, Gate };

/// What a command body may use besides its arguments.
struct Context {
  std::string_view command;
  AppHandle* app = nullptr;  // null only in tests
  runtime::Handle rt;
  bool bulk = false;  // called over the bulk path: a result with a frame form is framed
};

/// One row of the command table. `run` decodes, works and answers `reply` exactly once; the
/// dispatcher calls it on the main thread (Main) or on a new task (Task, Gate).
struct CommandSpec {
  std::string name;
  Runs runs = Runs::Task;
  bool reads_args = true;
  std::function<void(const Context&, nlohmann::json args, ReplyHandle reply)> run;
};

namespace detail {

template <class R>
struct job_value;
template <class T>
struct job_value<Expected<BlockingJob<T>, AppError>> {
  using type = T;
};

/// Calls `f`; a function that returns nothing (and so cannot fail) succeeds with Unit.
template <class F, class... A>
auto invoke_as_result(F& f, A&&... a) {
  if constexpr (std::is_void_v<std::invoke_result_t<F&, A...>>) {
    std::invoke(f, std::forward<A>(a)...);
    return Result<Unit>(Unit{});
  } else {
    return std::invoke(f, std::forward<A>(a)...);
  }
}

/// Calls a task or main-thread body with what it asks for before its arguments: the call's
/// Context, the application handle, or nothing.
template <class Body, class... V>
auto call_body(Body& body, const Context& ctx, V&&... v) {
  if constexpr (std::is_invocable_v<Body&, const Context&, V...>) {
    return invoke_as_result(body, ctx, std::forward<V>(v)...);
  } else if constexpr (std::is_invocable_v<Body&, AppHandle&, V...>) {
    using R = decltype(invoke_as_result(body, *ctx.app, std::forward<V>(v)...));
    if (ctx.app == nullptr) return R(unexpected(AppError::unexpected("no application handle")));
    return invoke_as_result(body, *ctx.app, std::forward<V>(v)...);
  } else {
    return invoke_as_result(body, std::forward<V>(v)...);
  }
}

template <class... T, class Body>
CommandSpec synchronous(std::string name, Runs runs, std::tuple<args::Arg<T>...> specs,
                        Body body) {
  CommandSpec spec{std::move(name), runs, sizeof...(T) > 0, nullptr};
  spec.run = [specs = std::move(specs), body = std::move(body)](
                 const Context& ctx, nlohmann::json a, ReplyHandle reply) {
    auto decoded = args::decode_all(a, ctx.command, specs);
    if (!decoded) return reply(text_failure(decoded.error()));
    auto result = std::apply([&](auto&... v) { return call_body(body, ctx, std::move(v)...); },
                             *decoded);
    reply(to_reply(std::move(result), ctx.bulk));
  };
  return spec;
}

}  // namespace detail

// Row builders. A body may take `const Context&` or `AppHandle&` before its arguments, or
// neither; one that returns nothing replies null.

/// A row run on the main thread inside the dispatcher: body(T...) -> Result<R>.
template <class... T, class Body>
CommandSpec on_main(std::string name, std::tuple<args::Arg<T>...> specs, Body body) {
  return detail::synchronous(std::move(name), Runs::Main, std::move(specs), std::move(body));
}

/// A row run wholly on its task: body(T...) -> Result<R>.
template <class... T, class Body>
CommandSpec on_task(std::string name, std::tuple<args::Arg<T>...> specs, Body body) {
  return detail::synchronous(std::move(name), Runs::Task, std::move(specs), std::move(body));
}

/// A row whose body waits on the network or the keychain rather than on files: it runs on the
/// blocking pool without taking a permit of the gate. body(T...) -> Result<R>.
template <class... T, class Body>
CommandSpec off_gate(std::string name, std::tuple<args::Arg<T>...> specs, Body body) {
  CommandSpec spec{std::move(name), Runs::Task, sizeof...(T) > 0, nullptr};
  spec.run = [specs = std::move(specs), body = std::move(body)](
                 const Context& ctx, nlohmann::json a, ReplyHandle reply) {
    auto decoded = args::decode_all(a, ctx.command, specs);
    if (!decoded) return reply(text_failure(decoded.error()));
    auto shared_reply = std::make_shared<ReplyHandle>(std::move(reply));
    auto job = [body, ctx, values = std::move(*decoded), shared_reply]() mutable {
      try {
        auto result = std::apply(
            [&](auto&... v) { return detail::call_body(body, ctx, std::move(v)...); }, values);
        (*shared_reply)(to_reply(std::move(result)));
      } catch (const std::exception& e) {
        (*shared_reply)(Reply{false, into_ipc_error(detail::join_failed(e.what()))});
      } catch (...) {
        (*shared_reply)(Reply{false, into_ipc_error(detail::join_failed(nullptr))});
      }
    };
    if (!ctx.rt.spawn_blocking(std::move(job))) {
      (*shared_reply)(Reply{false, into_ipc_error(detail::join_failed(
                                       "the blocking pool refused the job"))});
    }
  };
  return spec;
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
        [reply = std::move(reply), bulk = ctx.bulk](auto result) { reply(to_reply(std::move(result), bulk)); });
  };
  return spec;
}

/// A gated row with preparation on the task: prepare(T...) -> Result<BlockingJob<R>>. A failed
/// preparation replies at once and never takes a permit.
template <class... T, class Prepare>
CommandSpec prepared_gate(std::string name, std::tuple<args::Arg<T>...> specs, Prepare prepare) {
  CommandSpec spec{std::move(name), Runs::Gate, sizeof...(T) > 0, nullptr};
  spec.run = [specs = std::move(specs), prepare = std::move(prepare)](
                 const Context& ctx, nlohmann::json a, ReplyHandle reply) {
    auto decoded = args::decode_all(a, ctx.command, specs);
    if (!decoded) return reply(text_failure(decoded.error()));
    auto job = std::apply(
        [&](auto&... v) { return detail::call_body(prepare, ctx, std::move(v)...); }, *decoded);
    using R = typename detail::job_value<decltype(job)>::type;
    if (!job) return reply(Reply{false, into_ipc_error(std::move(job).error())});
    run_blocking(ctx.rt, std::move(*job),
                 [reply = std::move(reply), bulk = ctx.bulk](Result<R> result) {
                   reply(to_reply(std::move(result), bulk));
                 });
  };
  return spec;
}

}  // namespace tolvane_lib::commands
