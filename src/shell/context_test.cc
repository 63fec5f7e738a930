/*
 * Checks the compiled-in context values, the thread that can build them, and both ways the
 * threaded route fails. The thread tests pass their own assemble functions, which record where
 * they ran or return a chosen error, so a failure needs no broken embedded data.
 */
#include "shell/context.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <limits>
#include <thread>

namespace tolvane_lib::shell {
namespace {

TEST(ContextTest, CarriesTheApplicationsFixedValues) {
  auto ctx = assemble_context();
  ASSERT_TRUE(ctx) << ctx.error();
  EXPECT_EQ(ctx->product_name, "tolvane");
  EXPECT_EQ(ctx->version, "0.1.0");
  EXPECT_EQ(ctx->identifier, "io.brindlecot.tolvane");
  EXPECT_EQ(ctx->window.label, "main");
  EXPECT_EQ(ctx->window.title, "tolvane");
  EXPECT_EQ(ctx->window.url, "index.html");
  EXPECT_EQ(ctx->window.width, 800);
  EXPECT_EQ(ctx->window.height, 600);
  EXPECT_TRUE(ctx->window.resizable && ctx->window.maximizable && ctx->window.minimizable &&
              ctx->window.closable);
  EXPECT_EQ(ctx->package.authors, "Brindlecot");
  EXPECT_EQ(ctx->icon_rgba.size(), 4096u);
  EXPECT_NE(ctx->assets.find("/index.html"), nullptr);
  // Compared by address: the context points at the shared table and holds no copy.
  EXPECT_EQ(ctx->permissions, &PermissionTable::main_window());
}

TEST(ContextTest, AssemblesOnItsOwnThreadWithTheRequestedStack) {
  std::thread::id caller = std::this_thread::get_id();
  std::thread::id worker;
  size_t stack = 0;
  auto ctx = assemble_context_on_thread(kContextStackBytes, [&]() -> Expected<AppContext, std::string> {
    worker = std::this_thread::get_id();
    pthread_attr_t attr;
    // Called inside the new thread because it describes the running one. It initialises attr
    // itself, so no pthread_attr_init comes first, but the destroy below is still needed.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return assemble_context();
  });
  ASSERT_TRUE(ctx);
  EXPECT_NE(worker, caller);
  // At least, not exactly: the system may give more than was asked for.
  EXPECT_GE(stack, kContextStackBytes);
  EXPECT_EQ(ctx->identifier, "io.brindlecot.tolvane");
}

TEST(ContextTest, ReportsWhyTheThreadFailed) {
  auto failed = assemble_context_on_thread(kContextStackBytes, []() -> Expected<AppContext, std::string> {
    return unexpected(std::string("bad icon"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ContextThreadError::Kind::Assemble);
  // The assembly's own message comes through unchanged; the kind alone tells which stage failed.
  EXPECT_EQ(failed.error().message, "bad icon");

  bool ran = false;
  // A stack no system can give: the thread never starts and the work never runs.
  auto unstarted = assemble_context_on_thread(std::numeric_limits<size_t>::max() / 2,
                                              [&]() -> Expected<AppContext, std::string> {
                                                ran = true;
                                                return assemble_context();
                                              });
  ASSERT_FALSE(unstarted);
  EXPECT_FALSE(ran);
  EXPECT_EQ(unstarted.error().kind, ContextThreadError::Kind::Spawn);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test; the
  // system's error text after it may vary.
  EXPECT_EQ(unstarted.error().message.rfind("unable to create thread with 8MiB stack: ", 0), 0u)
      << unstarted.error().message;
}

}  // namespace
}  // namespace tolvane_lib::shell
