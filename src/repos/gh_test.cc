/*
 * Tests the pull request view, the organisation and repository listings and the mapping of gh's
 * error text. Most tests give a fake process the exact command line with a canned reply, so a
 * changed argument or order shows up as a failed start. The last one runs the three queries
 * through a fake gh program to check the arguments a real child receives.
 */
#include "repos/gh.h"

#include <gtest/gtest.h>

#include "support/fake_gh.h"
#include "support/fake_process.h"

namespace tolvane_lib::gh {
namespace {

using tolvane_tests::FakeProcess;

const std::string kUrl = "https://github.com/acme/widgets/pull/7";
// Uses kUrl while it is being initialised, so it must stay below it: constants of one file are set
// up in the order they are defined.
const std::string kPrView =
    "gh pr view --json baseRefName,headRefName,state,mergedAt,headRepository,headRepositoryOwner,url " + kUrl;
const std::string kOrgs = "gh api /user/orgs --paginate";
// The limit is text so that a test can state exactly what must reach the command line. The owner
// comes last, after the options.
std::string repo_list(const std::string& owner, const std::string& limit = "30") {
  return "gh repo list --json name,nameWithOwner,url,description,visibility,isArchived --limit " + limit + " " + owner;
}

// Holds members the result has no place for, such as the ids and the number, so the tests also
// show that unknown members are ignored.
const std::string kFullPr = R"({
  "baseRefName": "main", "headRefName": "feature", "state": "MERGED",
  "mergedAt": "2024-05-01T10:00:00Z",
  "headRepository": {"id": "R_1", "name": "widgets-fork"},
  "headRepositoryOwner": {"id": "U_1", "login": "forker"},
  "url": "https://github.com/acme/widgets/pull/7", "number": 7
})";

TEST(ViewPr, PassesTheOptionsBeforeTheUrlAndReadsTheResult) {
  FakeProcess process;
  process.answer(kPrView, kFullPr);
  auto pr = view_pr_with(kUrl, process);
  ASSERT_TRUE(pr.has_value());
  // The head owner and name come from two separate objects of the reply, headRepositoryOwner and
  // headRepository.
  EXPECT_EQ(*pr, (PrInfo{"main", "feature", "MERGED", "2024-05-01T10:00:00Z", "forker", "widgets-fork", kUrl}));
  EXPECT_EQ(process.calls().at(0).program, "gh");
  // The address names the repository by itself, so gh is started without a working directory of
  // its own.
  EXPECT_EQ(process.calls().at(0).cwd, std::nullopt);
  // ordered_json keeps members in the order they were added, where nlohmann::json would sort them,
  // so this pins the order of the output as well as its names.
  EXPECT_EQ(nlohmann::ordered_json(*pr).dump(),
            R"({"baseRefName":"main","headRefName":"feature","state":"MERGED","mergedAt":"2024-05-01T10:00:00Z",)"
            R"("headRepoOwner":"forker","headRepoName":"widgets-fork","url":"https://github.com/acme/widgets/pull/7"})");
}

TEST(ViewPr, NullAndMissingOptionalMembersReadAlike) {
  // A missing merge time stays without a value, while a missing head owner or name becomes empty
  // text.
  const PrInfo expected{"main", "feature", "OPEN", std::nullopt, "", "", kUrl};
  // The first reply spells the optional members out as null and ends in a line break; the second
  // leaves them out.
  for (const std::string& out : {
           std::string(R"({"baseRefName":"main","headRefName":"feature","state":"OPEN","mergedAt":null,)"
                       R"("headRepository":null,"headRepositoryOwner":null,"url":")" + kUrl + "\"}\n"),
           std::string(R"({"baseRefName":"main","headRefName":"feature","state":"OPEN","url":")" + kUrl + "\"}"),
       }) {
    FakeProcess process;
    process.answer(kPrView, out);
    auto pr = view_pr_with(kUrl, process);
    ASSERT_TRUE(pr.has_value()) << out;
    EXPECT_EQ(*pr, expected);
    EXPECT_EQ(nlohmann::ordered_json(*pr)["mergedAt"], nullptr);
  }
}

TEST(ViewPr, UnreadableOutputNamesTheFaultAndItsPosition) {
  const std::string prefix = "failed to parse `gh pr view` output: ";
  struct Case {
    std::string out, message;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"baseRefName":"main","headRefName":"f","state":"OPEN"})", "missing field `url` at line 1 column 55"},
           {"[1]", "invalid type: array, expected struct RawPrInfo at line 1 column 3"},
           {R"({"baseRefName":1,"headRefName":"f","state":"OPEN","url":"u"})",
            "invalid type: number, expected a string at line 1 column 60"},
           {R"({"baseRefName":"m","headRefName":"f","state":"OPEN","url":"u","headRepository":"x"})",
            "invalid type: string, expected struct RawHeadRepository at line 1 column 83"},
           {"{\"baseRefName\":\"m\",\"headRefName\":\"f\",\"state\":\"OPEN\",\"url\":\"u\"}\nextra",
            "trailing characters at line 2 column 1"},
       }) {
    FakeProcess process;
    process.answer(kPrView, c.out);
    auto pr = view_pr_with(kUrl, process);
    ASSERT_FALSE(pr.has_value()) << c.out;
    EXPECT_EQ(pr.error(), AppError::unexpected(prefix + c.message)) << to_json(pr.error()).dump();
  }
  FakeProcess process;
  process.answer(kPrView, "{\n  \"baseRefName\": ,");
  auto pr = view_pr_with(kUrl, process);
  ASSERT_FALSE(pr.has_value());
  const auto* message = pr.error().as<AppError::Unexpected>();
  ASSERT_NE(message, nullptr);
  // The middle of the message is the JSON library's own wording, so just the start and the
  // position are compared.
  EXPECT_TRUE(message->message.starts_with(prefix + "syntax error")) << message->message;
  EXPECT_TRUE(message->message.ends_with(" at line 2 column 18")) << message->message;
}

TEST(ViewPr, FailuresMapToTheirErrors) {
  FakeProcess failed;
  // With a failing exit code the standard output is not read; the message comes from the error
  // text.
  failed.answer(kPrView, "ignored", "GraphQL: Could not resolve to a PullRequest\n", 1);
  EXPECT_EQ(view_pr_with(kUrl, failed).error(), AppError::unexpected("PR not found."));

  // A fake process without a matching answer acts as a gh that can't be started.
  FakeProcess missing;
  auto started = view_pr_with(kUrl, missing);
  ASSERT_FALSE(started.has_value());
  ASSERT_NE(started.error().as<AppError::Io>(), nullptr);
  // The error names the address the caller asked for, not the command line.
  EXPECT_EQ(started.error().as<AppError::Io>()->path, kUrl);
}

TEST(ViewPr, OnlyPullRequestAddressesReachGh) {
  // The cases cover texts gh would take for options, extra text before or after the address, a
  // further path segment, other hosts and schemes, an owner that starts with a hyphen, a missing
  // number and an issue address.
  for (const std::string& url : {
           std::string("-w"), std::string("--repo=x"), std::string(""),
           kUrl + " --web", kUrl + "\n", " " + kUrl, kUrl + "/files",
           std::string("https://gitlab.com/acme/widgets/pull/7"),
           std::string("https://github.com.evil.test/acme/widgets/pull/7"),
           std::string("ftp://github.com/acme/widgets/pull/7"),
           std::string("https://github.com/-acme/widgets/pull/7"),
           std::string("https://github.com/acme/widgets/pull/"),
           std::string("https://github.com/acme/widgets/issues/7"),
       }) {
    FakeProcess process;
    auto pr = view_pr_with(url, process);
    ASSERT_FALSE(pr.has_value()) << url;
    EXPECT_EQ(pr.error(), AppError::unexpected("Not a GitHub pull request URL.")) << url;
    // The refusal has to come before gh is started, so an error alone would not be enough.
    EXPECT_TRUE(process.calls().empty()) << url;
  }
  // Accepted forms include a closing slash, plain http, a www prefix, capital letters in scheme
  // and host, and dots and underscores in the repository name.
  for (const std::string& url : {kUrl, kUrl + "/", std::string("HTTP://WWW.GitHub.COM/Acme/my.repo_1/pull/12")}) {
    EXPECT_TRUE(is_pull_request_url(url)) << url;
  }
}

TEST(MapGhError, FirstMatchingGroupElseTheFirstLine) {
  struct Case {
    std::string stderr_text, message;
  };
  const std::string auth = "gh is not authenticated. Run `gh auth login`.";
  // Two texts hold hints of more than one kind and pin which answer wins: "404 Not Found" beats
  // the unresolved host, and "gh auth login" beats the repository that was not found. Text that
  // fits no group gives its first line, trimmed of spaces and the carriage return. Wholly empty
  // text gives "gh failed", but an empty first line with more below stays empty.
  for (const Case& c : std::vector<Case>{
           {"GraphQL: COULD NOT RESOLVE TO a PullRequest", "PR not found."},
           {"no pull requests found for branch", "PR not found."},
           {"error connecting: dial tcp: i/o timeout\nmore", "error connecting: dial tcp: i/o timeout"},
           {"To get started with GitHub CLI, please run:  gh auth login", auth},
           {"could not resolve host: github.com; 404 Not Found", "PR not found."},
           {"run gh auth login; repository not found", auth},
           {"Network is unreachable", "Couldn't reach GitHub."},
           {"Temporary failure in name resolution", "Couldn't reach GitHub."},
           {"HTTP 401: Authentication Required", auth},
           {"  first line  \r\nsecond", "first line"},
           {"", "gh failed"},
           {"\nsecond line", ""},
           // The Kelvin sign lowers to "k": Unicode letters take part in the matching.
           {"NETWOR\u212A IS UNREACHABLE", "Couldn't reach GitHub."},
       }) {
    EXPECT_EQ(map_gh_error(c.stderr_text), AppError::unexpected(c.message)) << c.stderr_text;
  }
}

TEST(ListUserOrgs, ReadsEveryPageInOrder) {
  FakeProcess process;
  // With --paginate gh prints one array after another instead of a single merged one, so the
  // output holds two JSON values that must be joined in order.
  process.answer(kOrgs,
                 R"([{"login":"acme","name":"Acme","avatar_url":"https://a/1","id":1},{"login":"beta","name":null}])"
                 "\n"
                 R"([{"login":"gamma","avatar_url":"https://a/3"}])"
                 "\n");
  auto orgs = list_user_orgs_with(process);
  ASSERT_TRUE(orgs.has_value());
  // A null name and a missing avatar address both become empty text.
  EXPECT_EQ(*orgs, (std::vector<Org>{{"acme", "Acme", "https://a/1"}, {"beta", "", ""}, {"gamma", "", "https://a/3"}}));
  // The address is read as avatar_url but written as avatarUrl.
  EXPECT_EQ(nlohmann::ordered_json(orgs->front()).dump(), R"({"login":"acme","name":"Acme","avatarUrl":"https://a/1"})");

  FakeProcess empty_page;
  empty_page.answer(kOrgs, "[]");
  // A page without entries is a valid, empty answer and not a fault.
  EXPECT_TRUE(list_user_orgs_with(empty_page)->empty());
}

TEST(ListUserOrgs, FailuresKeepTheWholeErrorText) {
  FakeProcess failed;
  failed.answer(kOrgs, "", "\n HTTP 403: Forbidden\nsecond line \n", 1);
  // Unlike the pull request view, which shortens the error to one message, the listing keeps the
  // lines between the trimmed ends.
  EXPECT_EQ(list_user_orgs_with(failed).error(), AppError::gh_cli("HTTP 403: Forbidden\nsecond line"));

  FakeProcess wrong;
  wrong.answer(kOrgs, "[]\n[1]");
  EXPECT_EQ(list_user_orgs_with(wrong).error(),
            AppError::unexpected("failed to parse `gh api /user/orgs` output: invalid type: number, expected "
                                 "struct RawOrg at line 2 column 3"));

  FakeProcess missing;
  EXPECT_EQ(list_user_orgs_with(missing).error().as<AppError::Io>()->path, "gh api /user/orgs");
}

TEST(ListReposForOwner, DropsArchivedUnlessAskedAndPassesTheLimitUnchanged) {
  // The second entry is archived and lacks most members. The third has just a name, and without
  // isArchived it counts as not archived.
  const std::string out =
      R"([{"name":"a","nameWithOwner":"acme/a","url":"u1","description":null,"visibility":"PUBLIC","isArchived":false},)"
      R"({"name":"b","isArchived":true},{"name":"c"}])";
  FakeProcess process;
  // A limit of 0 must reach gh as 0 and not be replaced by a default.
  process.answer(repo_list("acme", "0"), out);
  auto kept = list_repos_for_owner_with("acme", false, 0, process);
  ASSERT_TRUE(kept.has_value());
  // Entry b is dropped, and the members c lacks read as empty text.
  EXPECT_EQ(*kept, (std::vector<RepoSummary>{{"a", "acme/a", "u1", "", "PUBLIC", false}, {"c", "", "", "", "", false}}));
  // The same answer serves a second call, now with archived repositories included, so the
  // difference comes from the flag alone.
  auto all = list_repos_for_owner_with("acme", true, 0, process);
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[1].name, "b");
  EXPECT_EQ(nlohmann::ordered_json((*all)[0]).dump(),
            R"({"name":"a","nameWithOwner":"acme/a","url":"u1","description":"","visibility":"PUBLIC","isArchived":false})");
}

TEST(ListReposForOwner, FailuresAndRefusedOwners) {
  FakeProcess failed;
  failed.answer(repo_list("acme"), "", " could not resolve to a User \n", 1);
  EXPECT_EQ(list_repos_for_owner_with("acme", false, 30, failed).error(),
            AppError::gh_cli("could not resolve to a User"));

  FakeProcess missing;
  // The error names a short form of the call without its options.
  EXPECT_EQ(list_repos_for_owner_with("acme", false, 30, missing).error().as<AppError::Io>()->path, "gh repo list acme");

  // Besides option-like and empty text, this refuses 40 characters, one more than the 39 GitHub
  // allows in a name, and an owner with a repository attached.
  for (const std::string& owner : {std::string("-w"), std::string("--repo=x"), std::string(""), std::string(40, 'a'),
                                   std::string("acme/widgets")}) {
    FakeProcess process;
    EXPECT_EQ(list_repos_for_owner_with(owner, false, 30, process).error(),
              AppError::unexpected("Invalid GitHub owner: " + owner));
    // As with addresses, a refused owner must not start gh at all.
    EXPECT_TRUE(process.calls().empty());
  }
}

}  // namespace
}  // namespace tolvane_lib::gh

namespace tolvane_lib::gh {
namespace {

TEST(GhQueries, RunTheRealClientWithTheirExactArguments) {
  tolvane_tests::FakeGh gh("queries");
  // Looks for gh on the fake's search path, so an installed gh is not used.
  process::SystemProcess process(gh.search_path());

  auto pr = view_pr_with(kUrl, process);
  ASSERT_TRUE(pr.has_value()) << to_json(pr.error()).dump();
  EXPECT_EQ(*pr, (PrInfo{"main", "translations/de", "OPEN", std::nullopt, "acme", "widgets", kUrl}));
  auto orgs = list_user_orgs_with(process);
  ASSERT_TRUE(orgs.has_value()) << to_json(orgs.error()).dump();
  EXPECT_EQ(*orgs, (std::vector<Org>{{"acme", "Acme", "https://avatars.example/u/1"}, {"beta", "", "https://avatars.example/u/2"}}));
  auto repos = list_repos_for_owner_with("acme", false, 50, process);
  ASSERT_TRUE(repos.has_value()) << to_json(repos.error()).dump();
  ASSERT_EQ(repos->size(), 1u);
  EXPECT_EQ(repos->front().name_with_owner, "acme/widgets");

  // Compares lists of arguments, not joined command lines, so an argument that was split or merged
  // on the way would show. The order of the lists also fixes the order of the three calls.
  EXPECT_EQ(gh.calls(),
            (std::vector<std::vector<std::string>>{
                {"pr", "view", "--json", "baseRefName,headRefName,state,mergedAt,headRepository,headRepositoryOwner,url", kUrl},
                {"api", "/user/orgs", "--paginate"},
                {"repo", "list", "--json", "name,nameWithOwner,url,description,visibility,isArchived", "--limit", "50", "acme"},
            }));
}

}  // namespace
}  // namespace tolvane_lib::gh
