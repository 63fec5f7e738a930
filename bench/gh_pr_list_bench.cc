// The open pull-request listing of a busy repository through the fake gh: 200 open pull requests
// of 300 changed files each, of which the reply holds the 50 most recent, each needing pages 2
// and 3, so 50 page queries after the first. Compared with the same 51 answers asked one after
// another through SystemProcess, without delay and with 50 ms per answer; and the in-process
// share (reading the reply, planning, summaries for 10 projects) with a bare parse of the reply.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "repos/gh_pr_list.h"
#include "support/fake_gh.h"
#include "support/temp_dir.h"

namespace {

using namespace tolvane_lib;
using nlohmann::json;

constexpr int kListed = 50;  // what `first: 50` returns of the 200 open ones
constexpr int kFiles = 300;
constexpr int kProjects = 10;
const char* const kLanguages[] = {"de", "fr", "it", "es", "pt-BR", "ja", "ko", "nl", "sv", "pl"};

/// Changed path `k` of pull request `pr`: spread over the projects' locale folders, and a few
/// files that are no translation at all.
std::string path_of(int pr, int k) {
  if (k % 7 == 0) return "src/module" + std::to_string(pr) + "/file" + std::to_string(k) + ".ts";
  return "apps/p" + std::to_string((pr + k) % kProjects) + "/locales/" + kLanguages[k % 10] + "/ns" + std::to_string(k) + ".json";
}

json path_nodes(int pr, int from, int to) {
  json nodes = json::array();
  for (int k = from; k < to; ++k) nodes.push_back({{"path", path_of(pr, k)}});
  return nodes;
}

std::string first_reply() {
  json prs = json::array();
  for (int n = 1; n <= kListed; ++n) {
    prs.push_back({{"number", n},
                   {"title", "Update translations " + std::to_string(n)},
                   {"headRefName", "i18n/update-" + std::to_string(n)},
                   {"baseRefName", "main"},
                   {"isDraft", n % 5 == 0},
                   {"author", {{"login", "user" + std::to_string(n % 9)}}},
                   {"updatedAt", "2024-05-01T10:00:00Z"},
                   {"headRepository", {{"nameWithOwner", n % 11 == 0 ? "forker/widgets" : "acme/widgets"}}},
                   {"changedFiles", kFiles},
                   {"files", {{"nodes", path_nodes(n, 0, 100)}, {"pageInfo", {{"hasNextPage", true}, {"endCursor", "MTAw"}}}}},
                   {"latestReviews",
                    {{"nodes", json::array({{{"author", {{"login", "rev"}}}, {"state", n % 3 == 0 ? "APPROVED" : "COMMENTED"}}})}}}});
  }
  return json{{"data", {{"repository", {{"pullRequests", {{"nodes", prs}}}}}}}}.dump();
}

std::string pages_reply(int pr) {
  return json{{"data", {{"repository", {{"p2", {{"files", {{"nodes", path_nodes(pr, 100, 200)}}}}}, {"p3", {{"files", {{"nodes", path_nodes(pr, 200, 300)}}}}}}}}}}
      .dump();
}

gh_pr_list::ProjectLocaleDirs project_dirs() {
  gh_pr_list::ProjectLocaleDirs dirs;
  for (int p = 0; p < kProjects; ++p) dirs.push_back({"p" + std::to_string(p), "apps/p" + std::to_string(p) + "/locales"});
  return dirs;
}

/// The fake gh answering the listing and its 50 pages queries, each after `delay` seconds, and a
/// clone whose origin names acme/widgets.
struct Rig {
  explicit Rig(double delay) {
    gh.answer_pr_listing(first_reply(), "", 0, delay);
    for (int n = 1; n <= kListed; ++n) gh.answer_pr_pages(static_cast<uint32_t>(n), pages_reply(n), "", 0, delay);
    process::SystemProcess git;
    for (std::vector<std::string> args : {std::vector<std::string>{"init", "--quiet"}, {"remote", "add", "origin", "git@github.com:acme/widgets.git"}}) {
      args.insert(args.begin(), {"-C", repo.path().string()});
      auto out = git.run("git", args, std::nullopt);
      if (!out || out->code != 0) std::abort();
    }
  }
  tolvane_tests::FakeGh gh;
  tolvane_tests::TempDir repo{"tolvane-bench-prs"};
  process::SystemProcess process{gh.search_path()};
};

void BM_Listing(benchmark::State& state) {
  Rig rig(static_cast<double>(state.range(0)) / 1000.0);
  const auto dirs = project_dirs();
  for (auto _ : state) {
    auto listed = gh_pr_list::list_open_prs_for_translations_with(rig.repo.path().string(), dirs, false, rig.process);
    if (!listed || listed->size() != static_cast<std::size_t>(kListed)) {
      state.SkipWithError("listing failed");
      break;
    }
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(BM_Listing)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SameAnswersOneAfterAnother(benchmark::State& state) {
  Rig rig(static_cast<double>(state.range(0)) / 1000.0);
  std::vector<std::string> queries = {gh_pr_query::first_query()};
  for (int n = 1; n <= kListed; ++n) queries.push_back(gh_pr_query::pages_query(static_cast<uint32_t>(n), 3));
  for (auto _ : state) {
    for (const std::string& query : queries) {
      auto out = gh_pr_query::run_graphql("acme", "widgets", query, rig.process, "gh api graphql");
      if (!out || out->code != 0) {
        state.SkipWithError("fake gh failed");
        return;
      }
      benchmark::DoNotOptimize(out);
    }
  }
}
BENCHMARK(BM_SameAnswersOneAfterAnother)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Everything the listing does in process: the reply read, first pages, planning, the fetched
/// pages merged, and the summaries for 10 projects.
void BM_InProcessShare(benchmark::State& state) {
  const std::string reply = first_reply();
  const auto dirs = project_dirs();
  std::vector<std::vector<std::string>> pages;
  for (int n = 1; n <= kListed; ++n) {
    std::vector<std::string> paths;
    for (int k = 100; k < kFiles; ++k) paths.push_back(path_of(n, k));
    pages.push_back(std::move(paths));
  }
  for (auto _ : state) {
    auto prs = gh_pr_query::read_first_reply(reply);
    if (!prs) {
      state.SkipWithError(prs.error().c_str());
      break;
    }
    std::vector<gh_pr_list::PrFiles> files;
    for (const auto& pr : *prs) files.push_back(gh_pr_list::PrFiles::from_first_page(pr));
    auto jobs = gh_pr_list::plan_jobs(*prs, files);
    std::vector<gh_pr_list::PagesOutcome> outcomes;
    for (const auto& job : jobs) outcomes.emplace_back(job.index, pages[job.index]);
    gh_pr_list::merge_outcomes(files, std::move(outcomes));
    auto summaries = gh_pr_list::summarise(*prs, files, "acme/widgets", dirs, false);
    benchmark::DoNotOptimize(summaries);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_InProcessShare)->Unit(benchmark::kMicrosecond);

void BM_BareParseOfTheReply(benchmark::State& state) {
  const std::string reply = first_reply();
  for (auto _ : state) {
    json value = json::parse(reply);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_BareParseOfTheReply)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
