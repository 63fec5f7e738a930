/*
 * Builds the application's fixed context from compiled-in values, and can run that work on a
 * thread with a chosen stack size. The assembly fills the context first, then refuses one without
 * a start page or with a wrongly sized icon. The threaded route hands a job to the new thread,
 * joins it, and returns either the context or an error that tells a failed start from a failed
 * assembly.
 */
#include "shell/context.h"

#include <pthread.h>

#include <optional>

#include "base/os_error.h"
#include "shell/identity.h"

namespace tolvane_lib::shell {

Expected<AppContext, std::string> assemble_context() {
  AppContext ctx;
  ctx.product_name = kProductName;
  ctx.version = kVersion;
  ctx.identifier = kIdentifier;
  ctx.window.title = kProductName;
  ctx.package = PackageInfo{kProductName, kVersion, kAuthors, kDescription};
  ctx.assets = AssetTable(embedded_files());
  ctx.permissions = &PermissionTable::main_window();
  ctx.icon_rgba = default_window_icon_rgba();
  if (!ctx.assets.find("/index.html")) {
    return unexpected(std::string("the embedded interface has no /index.html"));
  }
  // 32 * 32 pixels at 4 bytes each make 4096 bytes.
  if (ctx.icon_rgba.size() != 32 * 32 * 4) {
    return unexpected(std::string("the default window icon is not 32x32 RGBA"));
  }
  return ctx;
}

namespace {

struct ThreadJob {
  const std::function<Expected<AppContext, std::string>()>* assemble;
  // Empty until run_job stores the outcome, which the starting thread reads only after the join.
  std::optional<Expected<AppContext, std::string>> result;
};

void* run_job(void* p) {
  auto* job = static_cast<ThreadJob*>(p);
  job->result.emplace((*job->assemble)());
  return nullptr;
}

}  // namespace

Expected<AppContext, ContextThreadError> assemble_context_on_thread(
    std::size_t stack_bytes, const std::function<Expected<AppContext, std::string>()>& assemble) {
  auto spawn_error = [](int err) {
    return unexpected(ContextThreadError{ContextThreadError::Kind::Spawn,
                                         "unable to create thread with 8MiB stack: " + os_error_text(err)});
  };
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr)) return spawn_error(err);
  int err = pthread_attr_setstacksize(&attr, stack_bytes);
  ThreadJob job{&assemble, std::nullopt};
  pthread_t thread;
  // The job is passed by address, which holds because this function does not return before
  // pthread_join. If setting the size failed, creation is skipped but the attributes are still
  // destroyed.
  if (!err) err = pthread_create(&thread, &attr, &run_job, &job);
  pthread_attr_destroy(&attr);
  if (err) return spawn_error(err);
  pthread_setname_np(thread, "gen-context");  // says what it does; 15 characters at most
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->has_value()) {
    std::string why = job.result ? job.result->error() : std::string("no result");
    return unexpected(ContextThreadError{ContextThreadError::Kind::Assemble, std::move(why)});
  }
  return std::move(*job.result).value();
}

}  // namespace tolvane_lib::shell
