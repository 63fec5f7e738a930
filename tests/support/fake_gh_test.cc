/*
 * Runs the fake gh as a real child process through a table of argument lists and compares each
 * output, the start of each error text and each exit code with the answer set up for it.
 * Afterwards the fake's log must equal the argument lists in run order, calls without an answer
 * included.
 */
#include "support/fake_gh.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.h"
#include "support/fake_process.h"

namespace tolvane_tests {
namespace {

TEST(FakeGhRig, AnswersByArgumentsAndLogsCalls) {
  FakeGh gh("signed-out");
  gh.answer({"api", "user"}, "{\"login\":\"octo\"}\n");
  gh.answer({"pr", "view"}, "generic\n");
  // The longest matching beginning wins: "pr view 12 --json title" gets "twelve", while "pr view
  // 13" falls back to "generic".
  gh.answer({"pr", "view", "12"}, "twelve\n", "warn\n", 0);
  gh.answer({"api", "graphql"}, "{}\n", "", 0);
  tolvane_lib::process::SystemProcess process(gh.search_path());

  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err_start;
    int code;
  } cases[] = {
      {{"auth", "status"}, "", "You are not logged into any GitHub hosts.", 1},
      {{"auth", "status", "--hostname", "github.com"}, "",
       "You are not logged into any GitHub hosts.", 1},
      {{"pr", "view", "12", "--json", "title"}, "twelve\n", "warn", 0},
      {{"pr", "view", "13"}, "generic\n", "", 0},
      {{"api", "user"}, "{\"login\":\"octo\"}\n", "", 0},
      {{"api", "graphql", "-f", "query=query {\n  viewer { login }\n}"}, "{}\n", "", 0},
      {{"auth"}, "", "fake gh: no answer for: auth", 1},
      {{"..", "signed-out"}, "", "fake gh: no answer for", 1},
      {{}, "", "fake gh: no answer for", 1},
  };
  std::vector<std::vector<std::string>> want_calls;
  for (const auto& c : cases) {
    auto got = process.run("gh", c.args, std::nullopt);
    // Recorded before the checks, so the expected log follows the order of the runs.
    want_calls.push_back(c.args);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    std::string name = command_line("gh", c.args);
    EXPECT_EQ(got->stdout_text, c.out) << name;
    EXPECT_TRUE(got->stderr_text.starts_with(c.err_start)) << name << ": " << got->stderr_text;
    EXPECT_EQ(got->code, c.code) << name;
  }
  EXPECT_EQ(gh.calls(), want_calls);
}

}  // namespace
}  // namespace tolvane_tests
