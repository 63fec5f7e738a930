/*
 * Checks how gh is started and how its failures are reported. Tests of arguments, options and
 * error mapping use a fake process that records calls, while those of the environment and the time
 * limit start a real child, since what gh sees and when it stops can't be shown otherwise.
 */
#include "repos/gh_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/fake_gh.h"
#include "support/fake_process.h"
#include "support/temp_dir.h"

namespace tolvane_lib::gh_runner {
namespace {

using tolvane_tests::FakeGh;
using tolvane_tests::FakeProcess;

TEST(RunGh, RunsGhWithTheArgumentsAsGivenAndKeepsAFailingRunsOutput) {
  FakeProcess process;
  // Exit code 1 must still come back as a result. The spaces and line ends around the error text
  // check the trimming in gh_cli_failure.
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
  // The text comes from the system and may vary, so the test asks just for some text.
  EXPECT_FALSE(io->message.empty());
}

TEST(RunGh, QueriesRunInASessionOfTheirOwn) {
  FakeProcess process;
  process.answer("gh api /user/orgs", "[]");
  // Passes no options, so this checks the default argument of run_gh.
  ASSERT_TRUE(run_gh(process, {"api", "/user/orgs"}, "gh api /user/orgs").has_value());
  ASSERT_EQ(process.calls().size(), 1u);
  EXPECT_TRUE(process.calls()[0].new_session);
  EXPECT_EQ(process.calls()[0].env, gh_environment());
}

TEST(RunGh, GhNeverSeesForcedColourNorAnotherHost) {
  // A stand-in gh that prints what it sees of the colour settings and of the host to use.
  tolvane_tests::TempDir bin;
  // The form ${NAME-unset} prints "unset" for a variable that is absent but nothing for one that
  // is empty, so the output proves removal and not mere clearing.
  tolvane_tests::write_text(bin.path() / "gh",
                            "#!/bin/sh\nprintf '%s|' \"${NO_COLOR-unset}\" \"${CLICOLOR_FORCE-unset}\" "
                            "\"${GH_FORCE_TTY-unset}\" \"${GH_HOST-unset}\"\n");
  // A newly written file normally has no execute permission, and without it the script could not
  // be started.
  std::filesystem::permissions(bin.path() / "gh", std::filesystem::perms::owner_all);
  tolvane_tests::ScopedEnv env;
  // These go into the test's own environment, which the child would inherit if the options did not
  // override them.
  env.set("CLICOLOR_FORCE", "1");
  env.set("GH_FORCE_TTY", "100%");
  env.unset("NO_COLOR");
  // An enterprise host set for the user's other work.
  env.set("GH_HOST", "github.example-corp.com");
  const process::SystemProcess process(bin.path().string());
  // Queries and clones build their environments in separate functions, so both are run against the
  // same expectation.
  const struct {
    const char* name;
    process::RunOptions options;
  } cases[] = {{"query", query_options()}, {"clone", clone_options()}};
  for (const auto& c : cases) {
    auto run = run_gh(process, {"api", "/user/orgs"}, "gh api /user/orgs", c.options);
    ASSERT_TRUE(run.has_value()) << c.name;
    EXPECT_EQ(run->stdout_text, "1|unset|unset|github.com|") << c.name;
  }
}

TEST(RunGh, AQueryThatGivesNoAnswerInTimeIsStopped) {
  FakeGh gh;
  gh.answer_pr_listing("[]", "", 0, 30);
  const process::SystemProcess process(gh.search_path());
  const auto start = std::chrono::steady_clock::now();
  auto run = run_gh(process, {"api", "graphql", "-f", "query=pullRequests(first: 1)"}, "acme/app",
                    query_options(std::chrono::seconds(1)));
  // Five seconds leave room for starting and stopping the child, yet stay far below the default
  // limit of 30, so the test fails if the 1 s limit is ignored.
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
