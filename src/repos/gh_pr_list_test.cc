/*
 * Checks the listing of open pull requests from two sides: whole runs against a git clone with a
 * scripted gh, and direct calls to the planning, fetching and summary functions with hand-made
 * records. In the whole runs a test registers gh's answers first, then lists, then compares the
 * summaries and the recorded gh calls. Node values become the JSON of the first reply and alias
 * lists the JSON of the follow-up pages, so the two stages of the fetch can be steered separately.
 * The fixture is rebuilt for each test but shared by the cases looped over inside one, so recorded
 * calls add up there.
 */
#include "repos/gh_pr_list.h"

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/fake_gh.h"
#include "support/git_fixture.h"

namespace tolvane_lib::gh_pr_list {
namespace {

using namespace gh_pr_query;
using nlohmann::json;
using tolvane_tests::FakeGh;
using tolvane_tests::GitFixture;

/// One pull request as the listing's reply holds it; the defaults make an open, same-repository
/// pull request by "ana" with the given paths on a single page.
struct Node {
  // The tests fill this struct with designated initialisers, which must follow declaration order,
  // so moving a member breaks those that name it beside another.
  uint32_t number = 1;
  std::vector<std::string> paths = {};
  uint32_t changed = 0;  // 0: the number of paths
  bool has_next = false;
  json end_cursor = "MQ==";  // discarded (member left out) when it is the string "absent"
  // Writes "files" as null, in which case paths still sets the default count but is not sent.
  bool files_null = false;
  // The default equals the owner and name in the fixture's origin, so the pull request counts as
  // same-repository; an empty string is sent as a null headRepository.
  std::string head_repo = "acme/widgets";
  std::vector<std::pair<std::string, std::string>> reviews = {};  // (login, state)
  std::string title = "Title";
};

// Builds the record by hand, so that a test can also produce replies with null or left-out
// members.
json node_json(const Node& n) {
  // Starting from an explicit array makes a pull request without reviews send [] where a default
  // json value would send null.
  json reviews = json::array();
  for (const auto& [login, state] : n.reviews) reviews.push_back({{"author", {{"login", login}}}, {"state", state}});
  json page_info = {{"hasNextPage", n.has_next}};
  // The cursor has three forms: a string, an explicit null when end_cursor is nullptr, and no
  // member at all for "absent".
  if (n.end_cursor != "absent") page_info["endCursor"] = n.end_cursor;
  json nodes = json::array();
  for (const std::string& p : n.paths) nodes.push_back({{"path", p}});
  // A changed of 0 falls back to the number of paths, so a record that has paths but counts zero
  // files cannot be expressed here.
  return {{"number", n.number},
          {"title", n.title},
          {"headRefName", "feature-" + std::to_string(n.number)},
          {"baseRefName", "main"},
          {"isDraft", false},
          {"author", {{"login", "ana"}}},
          {"updatedAt", "2024-05-01T10:00:00Z"},
          {"headRepository", n.head_repo.empty() ? json(nullptr) : json{{"nameWithOwner", n.head_repo}}},
          {"changedFiles", n.changed ? n.changed : n.paths.size()},
          {"files", n.files_null ? json(nullptr) : json{{"nodes", nodes}, {"pageInfo", page_info}}},
          {"latestReviews", {{"nodes", reviews}}}};
}

std::string reply(const std::vector<Node>& nodes) {
  json list = json::array();
  for (const Node& n : nodes) list.push_back(node_json(n));
  return json{{"data", {{"repository", {{"pullRequests", {{"nodes", list}}}}}}}}.dump() + "\n";
}

/// `count` paths "<folder>/<i>.json" starting at `from`.
std::vector<std::string> paths(const std::string& folder, int count, int from = 0) {
  // Names differ only by index, so pages built with different `from` values share no path:
  // paths("locales/fr", 100, 200) gives 200.json to 299.json.
  std::vector<std::string> out;
  for (int i = from; i < from + count; ++i) out.push_back(folder + "/" + std::to_string(i) + ".json");
  return out;
}

/// A pages answer: alias → paths.
std::string pages_reply(const std::vector<std::pair<std::string, std::vector<std::string>>>& aliases) {
  // The object keeps its keys sorted as text, whatever order the aliases are given in, so "p10" is
  // written before "p2" and a caller's order does not reach the reply.
  json repository = json::object();
  for (const auto& [alias, ps] : aliases) {
    json nodes = json::array();
    for (const std::string& p : ps) nodes.push_back({{"path", p}});
    repository[alias] = {{"files", {{"nodes", nodes}}}};
  }
  return json{{"data", {{"repository", repository}}}}.dump();
}

const ProjectLocaleDirs kDirs = {{"app", "locales"}};

/// A clone whose origin reads git@github.com:acme/widgets.git, and the fake gh first on PATH.
class PrListing : public ::testing::Test {
 protected:
  // `git remote set-url` changes an existing remote, so this relies on make_repo giving the clone
  // an origin.
  void SetUp() override {
    repo_ = git_.make_repo("widgets");
    set_origin("git@github.com:acme/widgets.git");
  }
  void set_origin(const std::string& url) { git_.git(repo_, {"remote", "set-url", "origin", url}); }

  Result<std::vector<PrSummary>> list(const ProjectLocaleDirs& dirs = kDirs, bool show_all = false) {
    return list_open_prs_for_translations_with(repo_.string(), dirs, show_all, process_);
  }
  std::vector<std::vector<std::string>> graphql_calls() const {
    std::vector<std::vector<std::string>> out;
    for (auto& call : gh_.calls()) {
      // The size check comes first because a gh call may have fewer than two arguments; calls
      // other than `api graphql` are left out of the counts.
      if (call.size() > 1 && call[0] == "api" && call[1] == "graphql") out.push_back(call);
    }
    return out;
  }
  // Relies on the query being the last argument and drops the 6 characters of "query=". The
  // golden-text test pins that argument order.
  std::string query_of(const std::vector<std::string>& call) const { return call.back().substr(6); }

  GitFixture git_;
  FakeGh gh_;
  // Must stay declared after gh_: members are initialised in declaration order, and this one takes
  // its search path from the fake.
  process::SystemProcess process_{gh_.search_path()};
  std::filesystem::path repo_;
};

// Owner and name travel as separate GraphQL variables, so the query text is the same for every
// repository and can be compared with a fixed file.
TEST_F(PrListing, FirstQueryIsTheGoldenTextWithTheRemotesOwnerAndName) {
  gh_.answer_pr_listing(reply({}));
  auto listed = list();
  ASSERT_TRUE(listed.has_value()) << to_json(listed.error()).dump();
  EXPECT_TRUE(listed->empty());
  const std::string golden =
      tolvane_tests::read_text(tolvane_tests::gh_fixtures_dir() / "pr_listing_query.golden");
  // Stops at a golden file whose length has changed, for instance through converted line endings,
  // before its text is compared.
  ASSERT_EQ(golden.size(), 600u);
  EXPECT_EQ(first_query(), golden);
  ASSERT_EQ(graphql_calls().size(), 1u);
  EXPECT_EQ(graphql_calls()[0], (std::vector<std::string>{"api", "graphql", "-f", "owner=acme", "-f", "repo=widgets",
                                                          "-f", "query=" + golden}));
}

// The registered answer would produce a listed pull request, so an error here can only come from
// reading the remote. The URLs in turn lack a name, are a local path, and lack an owner.
TEST_F(PrListing, ARemoteWithoutOwnerOrNameFailsBeforeGhRuns) {
  gh_.answer_pr_listing(reply({Node{.paths = {"locales/de/a.json"}}}));
  for (const std::string url : {"https://github.com/acme", "/srv/git/widgets.git", "git@github.com:widgets"}) {
    set_origin(url);
    auto listed = list();
    ASSERT_FALSE(listed.has_value()) << url;
    EXPECT_EQ(listed.error(), AppError::unexpected("Couldn't read the repo's GitHub remote.")) << url;
  }
  // Checked once after the loop, since the recorded calls of all three URLs add up.
  EXPECT_TRUE(gh_.calls().empty());
}

// Here git itself fails, and its error comes through with kind "process" instead of the message
// used for a remote that exists but cannot be read.
TEST_F(PrListing, AMissingOriginIsGitsError) {
  git_.git(repo_, {"remote", "remove", "origin"});
  auto listed = list();
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(to_json(listed.error())["kind"], "process");
  EXPECT_TRUE(gh_.calls().empty());
}

TEST_F(PrListing, FirstQueryFailures) {
  const std::string parse = "failed to parse `gh api graphql` output: ";
  struct Case {
    std::string name, out, err;
    int code;
    std::string message;
  };
  // The first five cases exit non-zero and are judged by the error output: sign-in trouble is
  // recognised before network trouble, other text is cut to its first line and trimmed, and empty
  // text becomes "gh failed". The last four exit with 0 and fail in parsing. For the two replies
  // of the wrong shape the column is the reply's end: {"data":{}} is 11 characters long, the other
  // one 54.
  for (const Case& c : std::vector<Case>{
           {"not signed in", "", "To get started with GitHub CLI, please run:  gh auth login\n", 4,
            "gh is not authenticated. Run `gh auth login`."},
           {"network", "", "error connecting to api.github.com\nCould not resolve host: api.github.com\n", 1,
            "Couldn't reach GitHub."},
           {"not signed in wins over network", "", "connection refused; not logged in\n", 1,
            "gh is not authenticated. Run `gh auth login`."},
           {"no pull-request group here", "", "  GraphQL: Could not resolve to a Repository  \r\nmore\n", 1,
            "GraphQL: Could not resolve to a Repository"},
           {"empty error output", "", "", 1, "gh failed"},
           {"missing member", "{\"data\":{}}", "", 0, parse + "missing field `repository` at line 1 column 11"},
           {"wrong record type", "{\"data\":{\"repository\":{\"pullRequests\":{\"nodes\":[3]}}}}", "", 0,
            parse + "invalid type: number, expected struct RawPr at line 1 column 54"},
           {"not JSON", "<html>", "", 0, parse + "syntax error while parsing value - invalid literal; last read: '<' at line 1 column 1"},
           {"trailing text", reply({}) + "x", "", 0, parse + "trailing characters at line 2 column 1"},
       }) {
    gh_.answer_pr_listing(c.out, c.err, c.code);
    auto listed = list();
    ASSERT_FALSE(listed.has_value()) << c.name;
    EXPECT_EQ(listed.error(), AppError::unexpected(c.message)) << c.name << ": " << to_json(listed.error()).dump();
  }
}

/// git through the real process layer; gh as `gh` says.
class RoutedProcess : public process::Process {
 public:
  using Gh = std::function<process::RunResult(const std::vector<std::string>&)>;
  explicit RoutedProcess(Gh gh) : gh_(std::move(gh)) {}
  process::RunResult run_with(const std::string& program, const std::vector<std::string>& args,
                              const std::optional<std::filesystem::path>& cwd,
                              const process::RunOptions& options) const override {
    // Only the program name decides the route, so git still reads the clone's remote. The working
    // directory and options are not passed on to the replacement.
    if (program == "gh") return gh_(args);
    return real_.run_with(program, args, cwd, options);
  }

 private:
  Gh gh_;
  // Default-constructed, so it runs git without the fixture's search path.
  process::SystemProcess real_;
};

// Returning an error from the process layer stands for a program that never started, as opposed to
// a gh that ran and exited non-zero. The resulting error names the repository's path, not gh.
TEST_F(PrListing, GhThatCannotStartIsAnIoErrorOnTheRepository) {
  RoutedProcess no_gh([](const std::vector<std::string>&) -> process::RunResult {
    return unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  });
  auto listed = list_open_prs_for_translations_with(repo_.string(), kDirs, false, no_gh);
  ASSERT_FALSE(listed.has_value());
  auto error = to_json(listed.error());
  EXPECT_EQ(error["kind"], "io");
  EXPECT_EQ(error["path"], repo_.string());
}

TEST_F(PrListing, ManyPagesOfOnePullRequestAreOneQueryAfterTheFirstPage) {
  // 250 files: p2 and p3 at offsets 100 and 200; each page names another language.
  gh_.answer_pr_listing(reply({Node{.number = 7, .paths = paths("locales/de", 100), .changed = 250,
                                    .has_next = true, .end_cursor = "MTAw"}}));
  // The last page holds the 250 - 200 = 50 remaining paths. Since each page adds its own language,
  // a page lost in the merge would show as a missing one.
  gh_.answer_pr_pages(7, pages_reply({{"p3", paths("locales/it", 50)}, {"p2", paths("locales/fr", 100)}}));
  auto listed = list();
  ASSERT_TRUE(listed.has_value()) << to_json(listed.error()).dump();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].affected_languages, (std::vector<std::string>{"de", "fr", "it"}));
  EXPECT_FALSE((*listed)[0].files_truncated);
  auto calls = graphql_calls();
  // One listing query plus one query for both further pages; a request per page would make three.
  ASSERT_EQ(calls.size(), 2u);
  // Pins the whole text, indentation included. The pull request's number is written into the
  // query, while owner and name stay variables.
  EXPECT_EQ(query_of(calls[1]),
            "query($owner: String!, $repo: String!) {\n"
            "  repository(owner: $owner, name: $repo) {\n"
            "    p2: pullRequest(number: 7) { files(first: 100, after: \"MTAw\") { nodes { path } } }\n"
            "    p3: pullRequest(number: 7) { files(first: 100, after: \"MjAw\") { nodes { path } } }\n"
            "  }\n"
            "}\n");
}

// 1500 files make 15 pages, of which 10 are kept: the one already read and nine more. The rest
// stays unread, so the result must say it is truncated even though each query succeeded.
TEST_F(PrListing, MoreThanTenPagesFetchesPagesTwoToTenAndIsTruncated) {
  gh_.answer_pr_listing(reply({Node{.number = 3, .paths = paths("locales/de", 100), .changed = 1500,
                                    .has_next = true, .end_cursor = "MTAw"}}));
  std::vector<std::pair<std::string, std::vector<std::string>>> aliases;
  // Page k is given the indices from k × 100, which keeps the paths of different pages distinct.
  for (int k = 2; k <= 10; ++k) aliases.push_back({"p" + std::to_string(k), paths("locales/fr", 100, k * 100)});
  gh_.answer_pr_pages(3, pages_reply(aliases));
  auto listed = list();
  ASSERT_TRUE(listed.has_value()) << to_json(listed.error()).dump();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_TRUE((*listed)[0].files_truncated);
  EXPECT_EQ((*listed)[0].affected_languages, (std::vector<std::string>{"de", "fr"}));
  auto calls = graphql_calls();
  ASSERT_EQ(calls.size(), 2u);
  const std::string pages = query_of(calls[1]);
  // Page 10 begins after 9 × 100 = 900 paths, which fixes the cursor expected here.
  EXPECT_NE(pages.find("    p10: pullRequest(number: 3) { files(first: 100, after: \"OTAw\")"), std::string::npos);
  EXPECT_EQ(pages.find("p11"), std::string::npos);
  // The colon is needed: a search for "p1" alone would also find "p10".
  EXPECT_EQ(pages.find("p1:"), std::string::npos);
}

// The paths lie outside the locales folder, or are missing, so no project matches. The pull
// requests are listed all the same without show_all, because an incomplete path list cannot rule
// out a translation change.
TEST_F(PrListing, FirstPagesThatCannotBePagedAreTruncatedAndKept) {
  struct Case {
    std::string name;
    Node node;
  };
  for (const Case& c : std::vector<Case>{
           {"cursor of another offset", Node{.paths = paths("docs", 100), .changed = 250, .has_next = true,
                                             .end_cursor = "MjAw"}},
           {"opaque cursor", Node{.paths = paths("docs", 100), .changed = 250, .has_next = true,
                                  .end_cursor = "Y3Vyc29yOnYyOpHOAAA="}},
           {"null cursor", Node{.paths = paths("docs", 100), .changed = 250, .has_next = true, .end_cursor = nullptr}},
           {"no cursor", Node{.paths = paths("docs", 100), .changed = 250, .has_next = true, .end_cursor = "absent"}},
           {"next page but one page counted", Node{.paths = paths("docs", 100), .changed = 100, .has_next = true,
                                                   .end_cursor = "MTAw"}},
           {"null files", Node{.changed = 3, .files_null = true}},
       }) {
    gh_.answer_pr_listing(reply({c.node}));
    // Calls from earlier cases are still recorded, so each case is measured against the count
    // taken just before it.
    auto before = graphql_calls().size();
    auto listed = list();
    ASSERT_TRUE(listed.has_value()) << c.name << ": " << to_json(listed.error()).dump();
    ASSERT_EQ(listed->size(), 1u) << c.name;
    EXPECT_TRUE((*listed)[0].files_truncated) << c.name;
    EXPECT_TRUE((*listed)[0].affected_projects.empty()) << c.name;
    // The one added call is the listing itself; a planned job would have added a second.
    EXPECT_EQ(graphql_calls().size(), before + 1) << c.name << ": no pages query";
  }
}

TEST_F(PrListing, AFailingPagesQueryTruncatesOnlyItsPullRequest) {
  // 150 files need exactly one further page, so each pull request gets one job and one follow-up
  // answer.
  auto big = [](uint32_t number, const std::string& folder) {
    return Node{.number = number, .paths = paths(folder, 100), .changed = 150, .has_next = true, .end_cursor = "MTAw"};
  };
  struct Case {
    std::string name;
    std::function<void(FakeGh&)> answer;
  };
  // Covers a gh that exits non-zero, replies that parse but lack usable files under the expected
  // alias p2, and a reply cut off in the middle.
  for (const Case& c : std::vector<Case>{
           {"gh fails", [](FakeGh& gh) { gh.answer_pr_pages(2, "", "HTTP 502", 1); }},
           {"alias missing", [](FakeGh& gh) { gh.answer_pr_pages(2, pages_reply({{"p3", {"x"}}})); }},
           {"files null", [](FakeGh& gh) {
              gh.answer_pr_pages(2, R"({"data":{"repository":{"p2":{"files":null}}}})");
            }},
           {"pull request null", [](FakeGh& gh) { gh.answer_pr_pages(2, R"({"data":{"repository":{"p2":null}}})"); }},
           {"unreadable", [](FakeGh& gh) { gh.answer_pr_pages(2, "{\"data\":"); }},
       }) {
    gh_.answer_pr_listing(reply({big(1, "locales/de"), big(2, "locales/fr")}));
    gh_.answer_pr_pages(1, pages_reply({{"p2", paths("locales/it", 50)}}));
    // Sets the follow-up answer of pull request 2 alone; pull request 1 has a good one and acts as
    // the control.
    c.answer(gh_);
    auto listed = list();
    // A failed follow-up query leaves the run successful, unlike a failed listing query. Pull
    // request 2 is only marked truncated and keeps the language from its first page.
    ASSERT_TRUE(listed.has_value()) << c.name << ": " << to_json(listed.error()).dump();
    ASSERT_EQ(listed->size(), 2u) << c.name;
    EXPECT_EQ((*listed)[0].number, 1u);
    EXPECT_FALSE((*listed)[0].files_truncated) << c.name;
    EXPECT_EQ((*listed)[0].affected_languages, (std::vector<std::string>{"de", "it"})) << c.name;
    EXPECT_TRUE((*listed)[1].files_truncated) << c.name;
    EXPECT_EQ((*listed)[1].affected_languages, (std::vector<std::string>{"fr"})) << c.name << ": first page kept";
  }
}

TEST_F(PrListing, KeepsPullRequestsTouchingAProjectUnlessShowAll) {
  gh_.answer_pr_listing(reply({
      Node{.number = 5, .paths = {"src/app.ts"}},
      Node{.number = 4, .paths = {"locales/de/common.json"}},
      Node{.number = 3, .paths = {"README.md"}, .head_repo = "ACME/widgets"},
      Node{.number = 2, .paths = {"web/i18n/fr/a.json"}, .head_repo = "forker/widgets"},
  }));
  // The second folder ends in a slash, and web/i18n/fr/a.json must still match it.
  const ProjectLocaleDirs dirs = {{"app", "locales"}, {"web", "web/i18n/"}};
  auto some = list(dirs, false);
  ASSERT_TRUE(some.has_value()) << to_json(some.error()).dump();
  std::vector<uint32_t> numbers;
  for (const PrSummary& pr : *some) numbers.push_back(pr.number);
  // The kept numbers stay in reply order, here descending, and are not sorted.
  EXPECT_EQ(numbers, (std::vector<uint32_t>{4, 2}));

  auto all = list(dirs, true);
  ASSERT_TRUE(all.has_value());
  numbers.clear();
  for (const PrSummary& pr : *all) numbers.push_back(pr.number);
  EXPECT_EQ(numbers, (std::vector<uint32_t>{5, 4, 3, 2}));
  // Index 1 is pull request 4, whose head repository is the clone's own. The comparison is
  // case-sensitive, so "ACME/widgets" in the next element counts as another repository.
  EXPECT_FALSE((*all)[1].is_cross_repo);
  EXPECT_TRUE((*all)[2].is_cross_repo) << "owner differing in case only";
  EXPECT_EQ((*all)[2].head_repo_with_owner, "ACME/widgets");
  EXPECT_TRUE((*all)[3].is_cross_repo);
  EXPECT_EQ((*all)[3].affected_projects, (std::vector<std::string>{"web"}));
}

TEST(BuildSummary, ProjectsAndLanguagesFromPaths) {
  struct Case {
    std::string name;
    ProjectLocaleDirs dirs;
    std::vector<std::string> paths, projects, languages;
  };
  // A path counts when it is exactly the folder, a language segment and a visible .json file.
  // Folders are normalised first, so "src//locales///" matches src/locales/pt-BR/a.json, while one
  // that is empty or just "./" matches nothing. Matching goes by whole segments, hence localesX
  // does not belong to locales. In the last case App and app share one folder and are both
  // reported, and byte order puts capitals first: "Zu" before "de".
  for (const Case& c : std::vector<Case>{
           {"language folder", {{"app", "locales"}}, {"locales/de/common.json"}, {"app"}, {"de"}},
           {"final slash", {{"app", "locales/"}}, {"locales/de/common.json"}, {"app"}, {"de"}},
           {"file in the folder itself", {{"app", "locales"}}, {"locales/readme.md", "locales/en.json"}, {}, {}},
           {"longer sibling name", {{"app", "locales"}}, {"localesX/de/a.json"}, {}, {}},
           {"empty folder", {{"app", ""}}, {"locales/de/a.json", "/x/a.json"}, {}, {}},
           {"leading ./", {{"app", "./locales"}}, {"locales/de/a.json"}, {"app"}, {"de"}},
           {"repeated slashes", {{"app", "src//locales///"}}, {"src/locales/pt-BR/a.json"}, {"app"}, {"pt-BR"}},
           {"only ./", {{"app", "./"}}, {"locales/de/a.json"}, {}, {}},
           {"empty segment after the folder", {{"app", "locales"}}, {"locales//a.json"}, {}, {}},
           // Only the files the editor reads count as translations.
           {"deep file", {{"app", "locales"}}, {"locales/de/sub/a.json"}, {}, {}},
           {"language tags with _ and three parts", {{"app", "locales"}},
            {"locales/pt_BR/a.json", "locales/zh-Hant-TW/a.json"}, {"app"}, {"pt_BR", "zh-Hant-TW"}},
           {"a folder that is no language", {{"app", "i18n"}}, {"i18n/base/a.json", "i18n/_common/a.json"}, {}, {}},
           {"hidden or no JSON file", {{"app", "locales"}}, {"locales/de/.x.json", "locales/de/a.txt"}, {}, {}},
           {"sorted by bytes, no duplicates",
            {{"web", "web"}, {"App", "locales"}, {"app", "locales"}},
            {"locales/fr/a.json", "web/de/b.json", "locales/de/a.json", "locales/Zu/a.json", "locales/de/b.json"},
            {"App", "app", "web"},
            {"Zu", "de", "fr"}},
       }) {
    RawPr pr;
    pr.files = RawPr::Files{c.paths, false, std::nullopt};
    PrSummary s = build_summary(pr, PrFiles{c.paths, false}, "acme/widgets", c.dirs);
    EXPECT_EQ(s.affected_projects, c.projects) << c.name;
    EXPECT_EQ(s.affected_languages, c.languages) << c.name;
  }
}

// Order of precedence: a requested change outweighs an approval, an approval outweighs a pending
// review, and other states count as none. State names are matched by exact case, so "approved" has
// no effect.
TEST(BuildSummary, ReviewStateAndApprovers) {
  struct Case {
    std::vector<RawReview> reviews;
    ReviewState state;
    std::vector<std::string> approvers;
  };
  // Approvers are collected apart from the overall state: "bo" is still named in the first case
  // although changes were requested. An approval without a login adds no name.
  for (const Case& c : std::vector<Case>{
           {{{"bo", "APPROVED"}, {"cy", "CHANGES_REQUESTED"}}, ReviewState::ChangesRequested, {"bo"}},
           {{{"bo", "COMMENTED"}}, ReviewState::None, {}},
           {{}, ReviewState::None, {}},
           {{{"bo", "PENDING"}, {"cy", "APPROVED"}}, ReviewState::Approved, {"cy"}},
           {{{"bo", "PENDING"}, {"cy", "DISMISSED"}}, ReviewState::Pending, {}},
           {{{std::nullopt, "APPROVED"}, {"dee", "APPROVED"}}, ReviewState::Approved, {"dee"}},
           {{{"bo", "approved"}}, ReviewState::None, {}},
       }) {
    RawPr pr;
    pr.latest_reviews = c.reviews;
    PrSummary s = build_summary(pr, PrFiles{}, "acme/widgets", {});
    EXPECT_EQ(s.review_state, c.state) << review_state_name(c.state);
    EXPECT_EQ(s.approvers, c.approvers) << review_state_name(c.state);
  }
}

TEST(BuildSummary, WritesItsFieldsInOrder) {
  // Goes through the real reply parser, with an empty head_repo sent as null. A pull request whose
  // head repository is gone must come out as isCrossRepo false with an empty name.
  auto prs = read_first_reply(reply({Node{.number = 12, .paths = {"locales/de/a.json"}, .head_repo = "",
                                          .reviews = {{"bo", "APPROVED"}}, .title = "Fix"}}));
  ASSERT_TRUE(prs.has_value()) << prs.error();
  (*prs)[0].author_login.reset();
  // The author was reset just before, so this also covers a missing login, which is written as an
  // empty string and not as null.
  PrSummary s = build_summary((*prs)[0], PrFiles::from_first_page((*prs)[0]), "acme/widgets", kDirs);
  // ordered_json keeps insertion order, so comparing the dumped text checks the order of the keys
  // as well as their values.
  EXPECT_EQ(nlohmann::ordered_json(s).dump(),
            R"({"number":12,"title":"Fix","headRefName":"feature-12","baseRefName":"main","isDraft":false,)"
            R"("isCrossRepo":false,"headRepoWithOwner":"","authorLogin":"","updatedAt":"2024-05-01T10:00:00Z",)"
            R"("reviewState":"Approved","approvers":["bo"],"affectedProjects":["app"],"affectedLanguages":["de"],)"
            R"("filesTruncated":false})");
}

TEST_F(PrListing, PagesRunAtMostEightAtOnceAndMergeByReplyIndex) {
  // 20 pull requests needing a second page each; later ones answer sooner, so workers finish
  // out of order.
  // One language of the first page and one of the second per pull request: "de-001", "fr-001", ….
  auto tag = [](const char* language, uint32_t n) { return std::string(language) + (n < 10 ? "-00" : "-0") + std::to_string(n); };
  std::vector<Node> nodes;
  for (uint32_t n = 1; n <= 20; ++n) {
    // 101 files make two pages with a single path on the second, which is why the answer below
    // holds one file.
    nodes.push_back(Node{.number = n, .paths = paths("locales/" + tag("de", n), 100), .changed = 101,
                         .has_next = true, .end_cursor = "MTAw"});
    // The delay factor (n × 7) % 11 jumps about between 0 and 10: 7 for n = 1, 3 for n = 2, 0 for
    // n = 11. Jobs therefore finish in an order unrelated to their numbers.
    gh_.answer_pr_pages(n, pages_reply({{"p2", {"locales/" + tag("fr", n) + "/a.json"}}}), "", 0,
                        0.02 * ((n * 7) % 11));
  }
  gh_.answer_pr_listing(reply(nodes));
  auto listed = list();
  ASSERT_TRUE(listed.has_value()) << to_json(listed.error()).dump();
  ASSERT_EQ(listed->size(), 20u);
  // Each pull request has languages of its own, so paths merged into the wrong one would show up
  // as a foreign tag.
  for (uint32_t n = 1; n <= 20; ++n) {
    const PrSummary& pr = (*listed)[n - 1];
    EXPECT_EQ(pr.number, n);
    EXPECT_FALSE(pr.files_truncated);
    EXPECT_EQ(pr.affected_languages, (std::vector<std::string>{tag("de", n), tag("fr", n)}));
  }
  // The upper bound is the default max_workers of 8. The lower bound shows that queries do
  // overlap, which depends on the delays above being long enough.
  int most = gh_.most_pages_in_flight();
  EXPECT_LE(most, 8);
  EXPECT_GT(most, 1);
}

// An exception that leaves a std::thread's function ends the whole process, so the workers have to
// catch it and hand it back as an error.
TEST(ReadRemainingFiles, AThrowingJobFailsTheRunInsteadOfEndingTheProcess) {
  RoutedProcess throwing([](const std::vector<std::string>&) -> process::RunResult {
    throw std::runtime_error("out of pipes");
  });
  // The fields are index, pages and number. Three jobs give min(3, 8) = 3 workers, and since each
  // query throws the same text, the expected message does not depend on which failure is reported.
  std::vector<PagesJob> jobs = {{0, 2, 1}, {1, 3, 2}, {2, 2, 3}};
  auto got = read_remaining_files(jobs, "acme", "widgets", throwing);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), AppError::unexpected("background task join failed: out of pipes"));
}

// Pages are the file count divided by 100, rounded up: 100 gives 1 and no job, 101 gives 2, 1000
// gives 10, and 1001 gives 11, which is cut to 10 and marks the files incomplete.
TEST(PlanJobs, OnePerPullRequestWithMorePagesCappedAtTen) {
  std::vector<RawPr> prs(5);
  const uint32_t changed[] = {100, 101, 1000, 1001, 250};
  for (std::size_t i = 0; i < prs.size(); ++i) {
    // Numbers start at 10 so that they differ from the positions; a job that mixed up its index
    // and number would fail the comparison.
    prs[i].number = static_cast<uint32_t>(i + 10);
    prs[i].changed_files = changed[i];
  }
  std::vector<PrFiles> files(5);
  files[4].incomplete = true;  // could not be paged: no job
  auto jobs = plan_jobs(prs, files);
  EXPECT_EQ(jobs, (std::vector<PagesJob>{{1, 2, 11}, {2, 10, 12}, {3, 10, 13}}));
  // Exactly 1000 files fit into ten pages, so reaching the cap is not the same as exceeding it.
  EXPECT_EQ(files[2].incomplete, false);
  EXPECT_EQ(files[3].incomplete, true);
}

}  // namespace
}  // namespace tolvane_lib::gh_pr_list
