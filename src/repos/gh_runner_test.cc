#include "repos/gh_runner.h"

#include <gtest/gtest.h>

#include "support/fake_process.h"

namespace tolvane_lib::gh_runner {
namespace {

using tolvane_tests::FakeProcess;

TEST(RunGh, RunsGhWithTheArgumentsAsGivenAndKeepsAFailingRunsOutput) {
  FakeProcess process;
  process.answer("gh repo list --limit 5 acme", "", "  HTTP 404: Not Found\n\n", 1);
  auto run = run_gh(process, {"repo", "list", "--limit", "5", "acme"}, "gh repo list acme");
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->code, 1);
  EXPECT_EQ(process.command_lines(), (std::vector<std::string>{"gh repo list --limit 5 acme"}));
  EXPECT_EQ(gh_cli_failure(*run), AppError::gh_cli("HTTP 404: Not Found"));
}

TEST(RunGh, GhThatCannotStartIsAnIoErrorNamingTheCall) {
  FakeProcess process;
  process.fail_to_start("gh api /user/orgs");
  auto run = run_gh(process, {"api", "/user/orgs"}, "gh api /user/orgs");
  ASSERT_FALSE(run.has_value());
  const auto* io = run.error().as<AppError::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, "gh api /user/orgs");
  EXPECT_FALSE(io->message.empty());
}

}  // namespace
}  // namespace tolvane_lib::gh_runner
