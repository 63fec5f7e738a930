#include "repos/gh_runner.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/fake_gh.h"
#include "support/fake_process.h"

namespace tolvane_lib::gh_runner {
namespace {

using tolvane_tests::FakeGh;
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

TEST(RunGh, QueriesRunInASessionOfTheirOwn) {
  FakeProcess process;
  process.answer("gh api /user/orgs", "[]");
  ASSERT_TRUE(run_gh(process, {"api", "/user/orgs"}, "gh api /user/orgs").has_value());
  ASSERT_EQ(process.calls().size(), 1u);
  EXPECT_TRUE(process.calls()[0].new_session);
  EXPECT_TRUE(process.calls()[0].env.empty());
}

TEST(RunGh, AQueryThatGivesNoAnswerInTimeIsStopped) {
  FakeGh gh;
  gh.answer_pr_listing("[]", "", 0, 30);
  const process::SystemProcess process(gh.search_path());
  const auto start = std::chrono::steady_clock::now();
  auto run = run_gh(process, {"api", "graphql", "-f", "query=pullRequests(first: 1)"}, "acme/app",
                    query_options(std::chrono::seconds(1)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_FALSE(run.has_value()) << run->stdout_text;
  EXPECT_EQ(run.error(), AppError::unexpected("gh gave no answer within 1 s: acme/app"));
  // gh was reached and had not answered.
  const auto events = gh.graphql_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].starts_with("start list")) << events[0];
}

}  // namespace
}  // namespace tolvane_lib::gh_runner
