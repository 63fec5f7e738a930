/*
 * Checks the environment report from two sides. The parser, the JSON form and the hint texts are
 * tested directly. The decision logic is first driven through a scripted process that records its
 * command lines, then through real processes, with git under a fixture's configuration and a fake
 * gh on the search path. The table-driven tests build fresh fixtures for each row, apply that
 * row's one deviation before calling check_environment_with, and then compare the flags, the error
 * list and the gh calls made. Row names are streamed into the assertions, because a failure inside
 * a loop would otherwise not say which row broke.
 */
#include "repos/env.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_gh.h"
#include "support/fake_process.h"
#include "support/git_fixture.h"
#include "support/temp_dir.h"

namespace tolvane_lib::env {
namespace {

using tolvane_tests::FakeGh;
using tolvane_tests::FakeProcess;
using tolvane_tests::GitFixture;

// Drops the hints but keeps the order of the entries, so comparing the result with a list also
// checks that errors come in check order, such as "git-identity" before "gh".
std::vector<std::string> tools_of(const EnvironmentStatus& status) {
  std::vector<std::string> tools;
  for (const EnvCheckError& e : status.errors) tools.push_back(e.tool);
  return tools;
}

/// Each error carries the hint that belongs to its tool.
void expect_hints_match(const EnvironmentStatus& status, const std::string& name) {
  for (const EnvCheckError& e : status.errors) {
    // The expected hint is chosen by the entry's own tool name, so two swapped hints fail here
    // even though tools_of would still match. A new tool name needs its own branch in this chain.
    std::string_view want = e.tool == "git"            ? kGitHint
                            : e.tool == "git-identity" ? kGitIdentityHint
                            : e.tool == "gh"           ? kGhHint
                            : e.tool == "gh-auth"      ? kGhAuthHint
                                                       : "";
    EXPECT_EQ(e.hint, want) << name << ": hint of " << e.tool;
  }
}

// Each row is one pair of streams and the login expected from them. In the row with extra spaces,
// the prefix ending in "as " leaves "  octo x", trimming gives "octo x", and the word ends at
// index 4, so the login is "octo". The row about joined streams would give "octo(keyring)" if no
// line break were put between the two texts.
TEST(ParseGhUser, ReadsTheFirstGithubLogin) {
  const struct {
    const char* name;
    std::string out;
    std::string err;
    // Empty when no line names a login on the expected host. "github.com.example.net" does not
    // count, because the prefix needs a space right after "github.com".
    std::optional<std::string> want;
  } cases[] = {
      {"check mark and account", "github.com\n  \u2713 Logged in to github.com account octo (keyring)\n",
       "", "octo"},
      {"account without check mark", "Logged in to github.com account octo (keyring)", "", "octo"},
      {"as with check mark", "\u2713 Logged in to github.com as octo (/home/u/hosts.yml)", "",
       "octo"},
      {"as without check mark", "", "  Logged in to github.com as octo\n", "octo"},
      {"on standard error only", "", "github.com\n  \u2713 Logged in to github.com account hubot\n",
       "hubot"},
      {"CRLF line endings", "github.com\r\n  Logged in to github.com as octo\r\n", "", "octo"},
      {"word ends at a tab", "Logged in to github.com as octo\t(keyring)", "", "octo"},
      {"extra spaces before the login", "Logged in to github.com as   octo x", "", "octo"},
      {"streams are joined by a line break", "Logged in to github.com as octo", "(keyring)",
       "octo"},
      {"another host only",
       "git.example.com\n  \u2713 Logged in to git.example.com account octo (keyring)\n", "",
       std::nullopt},
      {"host compared exactly", "Logged in to github.com.example.net as octo", "", std::nullopt},
      {"host case matters", "Logged in to GitHub.com as octo", "", std::nullopt},
      {"prefix must start the line", "note: Logged in to github.com as octo", "", std::nullopt},
      {"other host before github",
       "Logged in to git.example.com as first\nLogged in to github.com account second\n", "",
       "second"},
      {"two accounts give the first",
       "\u2713 Logged in to github.com account first (keyring)\n"
       "\u2713 Logged in to github.com account second (keyring)\n",
       "", "first"},
      {"stdout before stderr", "Logged in to github.com as out", "Logged in to github.com as err",
       "out"},
      {"signed out text", "", "You are not logged into any GitHub hosts.\n", std::nullopt},
      {"nothing at all", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_gh_user(c.out, c.err), c.want) << c.name;
  }
}

// These strings serve both as keys for the scripted answers and as the expected entries of
// command_lines(), so they must match program and arguments word for word, in the order the check
// passes them. Changing an argument in check_environment_with means changing it here too.
const char* kGitVersion = "git --version";
const char* kGitIdent = "git var GIT_AUTHOR_IDENT";
const char* kGhVersion = "gh --version";
const char* kGhAuth = "gh auth status --hostname github.com --active";
const char* kGhAuthNoActive = "gh auth status --hostname github.com";
const std::string kSignedIn = "github.com\n  \u2713 Logged in to github.com account octo (keyring)\n";

/// A machine with everything in place; cases then break one piece.
void all_present(FakeProcess& p) {
  // For the two version commands and the identity command only the exit code matters to the check.
  // The sign-in text is the one output that gets parsed, and it yields "octo".
  p.answer(kGitVersion, "git version 2.43.0\n");
  p.answer(kGitIdent, "Octo Cat <octo@example.com> 1700000000 +0000\n");
  p.answer(kGhVersion, "gh version 2.45.0\n");
  p.answer(kGhAuth, kSignedIn);
}

// No clones folder is passed, so a failed identity command settles git_identity as false without a
// probe repository being made, and the recorded calls stay limited to the five commands above.
TEST(CheckEnvironment, ReportsEachCheck) {
  const struct {
    const char* name;
    // Runs after all_present, so it states only what differs from a complete machine.
    std::function<void(FakeProcess&)> setup;
    bool git, git_identity, gh, gh_authed;
    // Stays empty whenever the sign-in check fails, even if the output names an account: the
    // signed-out row prints a login but exits with 1, and the check returns before parsing.
    std::optional<std::string> gh_user;
    std::vector<std::string> tools;
    // The exact sequence of commands, which proves the skipping as well: without a working git
    // there is no identity call, and without a working gh there is no sign-in call.
    std::vector<std::string> calls;
  } cases[] = {
      {"everything in place", [](FakeProcess&) {}, true, true, true, true, "octo", {},
       {kGitVersion, kGitIdent, kGhVersion, kGhAuth}},
      {"git cannot be started", [](FakeProcess& p) { p.fail_to_start(kGitVersion); }, false,
       false, true, true, "octo", {"git"}, {kGitVersion, kGhVersion, kGhAuth}},
      {"git version exits non-zero", [](FakeProcess& p) { p.answer(kGitVersion, "", "boom", 1); },
       false, false, true, true, "octo", {"git"}, {kGitVersion, kGhVersion, kGhAuth}},
      {"git ended by a signal", [](FakeProcess& p) { p.answer(kGitVersion, "git version", "", -1); },
       false, false, true, true, "octo", {"git"}, {kGitVersion, kGhVersion, kGhAuth}},
      {"no author identity",
       [](FakeProcess& p) { p.answer(kGitIdent, "", "fatal: no email was given", 128); }, true,
       false, true, true, "octo", {"git-identity"},
       {kGitVersion, kGitIdent, kGhVersion, kGhAuth}},
      {"identity check cannot be started", [](FakeProcess& p) { p.fail_to_start(kGitIdent); },
       true, false, true, true, "octo", {"git-identity"},
       {kGitVersion, kGitIdent, kGhVersion, kGhAuth}},
      {"no identity and no gh",
       [](FakeProcess& p) {
         // A missing identity does not end the check, so gh is still asked and both errors are
         // reported. The failed gh version check does end it, which is why no sign-in call is
         // expected.
         p.answer(kGitIdent, "", "fatal", 128);
         p.fail_to_start(kGhVersion);
       },
       true, false, false, false, std::nullopt, {"git-identity", "gh"},
       {kGitVersion, kGitIdent, kGhVersion}},
      {"gh missing", [](FakeProcess& p) { p.fail_to_start(kGhVersion); }, true, true, false,
       false, std::nullopt, {"gh"}, {kGitVersion, kGitIdent, kGhVersion}},
      {"gh version exits non-zero",
       [](FakeProcess& p) { p.answer(kGhVersion, "", "", 2); }, true, true, false, false,
       std::nullopt, {"gh"}, {kGitVersion, kGitIdent, kGhVersion}},
      {"gh signed out",
       [](FakeProcess& p) { p.answer(kGhAuth, kSignedIn, "not logged in", 1); }, true, true, true,
       false, std::nullopt, {"gh-auth"}, {kGitVersion, kGitIdent, kGhVersion, kGhAuth}},
      {"sign-in check cannot be started", [](FakeProcess& p) { p.fail_to_start(kGhAuth); }, true,
       true, true, false, std::nullopt, {"gh-auth"},
       {kGitVersion, kGitIdent, kGhVersion, kGhAuth}},
      {"signed in to another host",
       [](FakeProcess& p) {
         // Exit code 0 alone makes gh_authed true. The text has no line for the expected host, so
         // the user stays empty, and that adds no error entry.
         p.answer(kGhAuth, "", "git.example.com\n  Logged in to git.example.com as octo\n");
       },
       true, true, true, true, std::nullopt, {}, {kGitVersion, kGitIdent, kGhVersion, kGhAuth}},
      {"login on both streams: standard output's wins",
       [](FakeProcess& p) {
         p.answer(kGhAuth, "Logged in to github.com as out\n", "Logged in to github.com as err\n");
       },
       true, true, true, true, "out", {}, {kGitVersion, kGitIdent, kGhVersion, kGhAuth}},
      {"gh older than --active is asked without it",
       [](FakeProcess& p) {
         // The retry needs both a failed exit and this message on standard error. The second
         // answer replaces the first one's output, so the login is read from the call without
         // --active.
         p.answer(kGhAuth, "", "unknown flag: --active\n\nUsage:  gh auth status [flags]\n", 1);
         p.answer(kGhAuthNoActive, kSignedIn);
       },
       true, true, true, true, "octo", {}, {kGitVersion, kGitIdent, kGhVersion, kGhAuth, kGhAuthNoActive}},
      {"gh older than --active, signed out",
       [](FakeProcess& p) {
         // Both attempts fail, yet only one "gh-auth" entry is expected, since the error is added
         // after the retry.
         p.answer(kGhAuth, "", "unknown flag: --active\n", 1);
         p.answer(kGhAuthNoActive, "", "You are not logged into any GitHub hosts.\n", 1);
       },
       true, true, true, false, std::nullopt, {"gh-auth"},
       {kGitVersion, kGitIdent, kGhVersion, kGhAuth, kGhAuthNoActive}},
      {"nothing installed",
       [](FakeProcess& p) {
         p.fail_to_start(kGitVersion);
         p.fail_to_start(kGhVersion);
       },
       false, false, false, false, std::nullopt, {"git", "gh"}, {kGitVersion, kGhVersion}},
  };
  for (const auto& c : cases) {
    FakeProcess process;
    all_present(process);
    c.setup(process);
    auto got = check_environment_with(process);
    // Must stop the test here, because the lines below dereference the result. This also skips the
    // remaining rows, unlike the EXPECT checks.
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got->git, c.git) << c.name;
    EXPECT_EQ(got->git_identity, c.git_identity) << c.name;
    EXPECT_EQ(got->gh, c.gh) << c.name;
    EXPECT_EQ(got->gh_authed, c.gh_authed) << c.name;
    EXPECT_EQ(got->gh_user, c.gh_user) << c.name;
    EXPECT_EQ(tools_of(*got), c.tools) << c.name;
    expect_hints_match(*got, c.name);
    // Compares whole lists, so an extra, missing or reordered command fails.
    EXPECT_EQ(process.command_lines(), c.calls) << c.name;
    for (const auto& call : process.calls()) {
      EXPECT_FALSE(call.cwd.has_value()) << c.name << ": " << call.program;
      // gh runs as the gh runner runs its queries.
      EXPECT_EQ(call.new_session, call.program == "gh") << c.name << ": " << call.program;
    }
  }
}

// Compares the dumped text rather than parsed values, since parsed objects could hide a change in
// member order.
TEST(CheckEnvironment, JsonInDeclaredOrder) {
  EnvironmentStatus status;
  status.git = true;
  status.git_identity = false;
  status.errors = {{"git-identity", "hint one"}, {"gh", "hint two"}};
  nlohmann::ordered_json j = status;
  EXPECT_EQ(j.dump(),
            R"({"git":true,"git_identity":false,"gh":false,"gh_authed":false,"gh_user":null,)"
            R"("errors":[{"tool":"git-identity","hint":"hint one"},{"tool":"gh","hint":"hint two"}]})");

  status.gh = status.gh_authed = true;
  status.gh_user = "octo";
  status.errors.clear();
  // Writes into the value that still holds the first report. The expected "errors":[] shows that
  // the old entries are gone and that an empty list is written as an array, not as null.
  j = status;
  EXPECT_EQ(j.dump(),
            R"({"git":true,"git_identity":false,"gh":true,"gh_authed":true,"gh_user":"octo",)"
            R"("errors":[]})");
}

TEST(CheckEnvironment, HintsNameWhatToRun) {
  EXPECT_NE(kGitIdentityHint.find("`git config --global user.name \"Your Name\"` and `git config "
                                  "--global user.email \""),
            std::string_view::npos);
  // Both install hints must share these two sentences, so rewording one means rewording the other.
  for (std::string_view hint : {kGitHint, kGhHint}) {
    EXPECT_NE(hint.find("click Recheck \u2014 the bundled app should pick it up automatically."),
              std::string_view::npos)
        << hint;
    EXPECT_TRUE(hint.ends_with("` to inherit your shell PATH.")) << hint;
  }
}

// Holds the arguments without the program name, which is how the fake gh reports its calls.
const std::vector<std::string> kAuthArgs = {"auth", "status", "--hostname", "github.com", "--active"};

/// The real git under the fixture's configuration and the fake gh first on the search path.
TEST(CheckEnvironmentSystem, RealGitAndFakeGh) {
  const struct {
    const char* scenario;
    bool with_identity;
    bool gh, gh_authed;
    std::optional<std::string> gh_user;
    std::vector<std::string> tools;
    std::vector<std::vector<std::string>> gh_calls;
  } cases[] = {
      {"signed-in", true, true, true, "octo", {}, {{"--version"}, kAuthArgs}},
      {"signed-in-legacy", true, true, true, "hubot", {}, {{"--version"}, kAuthArgs}},
      {"signed-out", true, true, false, std::nullopt, {"gh-auth"},
       {{"--version"}, kAuthArgs}},
      {"other-host", true, true, true, std::nullopt, {}, {{"--version"}, kAuthArgs}},
      // No answers at all: the version check fails and the sign-in check is not run.
      {"", true, false, false, std::nullopt, {"gh"}, {{"--version"}}},
      {"signed-in", false, true, true, "octo", {"git-identity"},
       {{"--version"}, kAuthArgs}},
  };
  for (const auto& c : cases) {
    std::string name = std::string(c.scenario) + (c.with_identity ? "" : " without identity");
    GitFixture git;
    // Has to happen before the check. No clones folder is passed below, so nothing else can supply
    // an identity.
    if (!c.with_identity) git.remove_identity();
    FakeGh gh(c.scenario);
    auto got = check_environment_with(process::SystemProcess(gh.search_path()));
    ASSERT_TRUE(got.has_value()) << name;
    EXPECT_TRUE(got->git) << name;
    EXPECT_EQ(got->git_identity, c.with_identity) << name;
    EXPECT_EQ(got->gh, c.gh) << name;
    EXPECT_EQ(got->gh_authed, c.gh_authed) << name;
    EXPECT_EQ(got->gh_user, c.gh_user) << name;
    EXPECT_EQ(tools_of(*got), c.tools) << name;
    EXPECT_EQ(gh.calls(), c.gh_calls) << name;
  }
}

/// A gh that never answers (a network that hangs) is stopped, and its check counts as failed.
TEST(CheckEnvironmentSystem, GhThatGivesNoAnswerInTimeFailsItsCheck) {
  const struct {
    const char* name;
    // The one command whose answer is delayed; the others keep the answers of the signed-in
    // scenario.
    std::vector<std::string> hung;
    std::string answer;
    bool gh;
    std::vector<std::string> tools;
    std::vector<std::vector<std::string>> gh_calls;
  } cases[] = {
      {"version check", {"--version"}, "gh version 2.45.0\n", false, {"gh"}, {{"--version"}}},
      {"sign-in check", kAuthArgs, kSignedIn, true, {"gh-auth"},
       {{"--version"}, kAuthArgs}},
  };
  for (const auto& c : cases) {
    GitFixture git;
    FakeGh gh("signed-in");
    // Answered only long after the time limit: a check that waits for it takes too long and
    // reports gh as in place.
    gh.answer(c.hung, c.answer, "", 0, 20);
    const auto start = std::chrono::steady_clock::now();
    // The limit applies to each gh call separately, not to the whole check.
    auto got =
        check_environment_with(process::SystemProcess(gh.search_path()), std::chrono::seconds(1));
    // Leaves slow machines plenty of room above the one-second limit, while still failing if the
    // check waits for the delayed answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_TRUE(got->git && got->git_identity) << c.name;
    EXPECT_EQ(got->gh, c.gh) << c.name;
    EXPECT_FALSE(got->gh_authed) << c.name;
    EXPECT_EQ(got->gh_user, std::nullopt) << c.name;
    EXPECT_EQ(tools_of(*got), c.tools) << c.name;
    expect_hints_match(*got, c.name);
    // A stopped sign-in check leaves no "unknown flag" message, so it is not repeated without
    // --active.
    EXPECT_EQ(gh.calls(), c.gh_calls) << c.name;
  }
}

// A developer who keeps identities per folder or per organisation (user.useConfigOnly and
// includeIf) has none globally, but every commit the app makes gets one.
TEST(CheckEnvironmentSystem, AnIdentityGitGivesInsideTheClonesFolderCounts) {
  const struct {
    const char* name;
    // A function because the clones folder's path is known only once the row's fixture exists. The
    // trailing slash in the "gitdir:" row makes git match everything below that folder.
    std::function<std::string(const std::filesystem::path& repos)> condition;  // of the includeIf
    // Without a clone, only the probe repository can find the identity, and the check itself
    // creates the missing folder. The row about remotes needs the clone, as the probe has no
    // remote to match.
    bool clone;  // a managed clone of workorg/site is on disk
    bool present;
  } cases[] = {
      {"no identity anywhere", [](const auto&) { return std::string(); }, true, false},
      {"for the clones folder", [](const auto& repos) { return "gitdir:" + repos.string() + "/"; }, false, true},
      {"for another folder", [](const auto&) { return std::string("gitdir:/srv/elsewhere/"); }, true, false},
      {"for an organisation's remotes",
       [](const auto&) { return std::string("hasconfig:remote.*.url:git@github.com:workorg/**"); }, true, true},
  };
  for (const auto& c : cases) {
    GitFixture git;
    const std::filesystem::path repos = git.root() / "data" / "repos";
    if (c.clone) {
      git.make_repo("seed");
      const auto clone = git.clone(git.root() / "seed.git", "data/repos/workorg/site");
      // Done after cloning, which needs the local seed. Only the configured address matters to the
      // condition; reading the identity contacts no remote.
      git.git(clone, {"remote", "set-url", "origin", "git@github.com:workorg/site.git"});
    }
    // Comes after the repositories are built, so those steps still run with the fixture's
    // identity.
    git.remove_identity();
    const std::string condition = c.condition(repos);
    if (!condition.empty()) {
      tolvane_tests::write_text(git.root() / "work.inc", "[user]\n\tname = Work Me\n\temail = me@work.example\n");
      // The condition may contain dots: git takes the section name up to the first dot and the
      // variable name after the last one.
      git.git(git.root(), {"config", "--global", "includeIf." + condition + ".path", (git.root() / "work.inc").string()});
    }
    FakeGh gh("signed-in");
    auto got = check_environment_with(process::SystemProcess(gh.search_path()), std::chrono::seconds(30), repos);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got->git_identity, c.present) << c.name;
    EXPECT_EQ(tools_of(*got), c.present ? std::vector<std::string>{} : std::vector<std::string>{"git-identity"}) << c.name;
    // The probe repository is gone again.
    for (const auto& entry : std::filesystem::directory_iterator(repos)) {
      // The probe's name starts with ".identity-", so a leftover shows up as a dot entry beside
      // the owner folders.
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << c.name << ": " << entry.path();
    }
  }
}

}  // namespace
}  // namespace tolvane_lib::env
