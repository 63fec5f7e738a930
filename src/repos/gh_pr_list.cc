#include "repos/gh_pr_list.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

#include "base/ascii.h"
#include "base/os_error.h"
#include "repos/git_remote.h"
#include "repos/gh.h"
#include "repos/gh_json.h"

namespace tolvane_lib::gh_pr_list {

using nlohmann::json;
using nlohmann::ordered_json;
using gh_json::Fields;
using gh_json::invalid_type;

std::string_view review_state_name(ReviewState state) {
  switch (state) {
    case ReviewState::Approved: return "Approved";
    case ReviewState::ChangesRequested: return "ChangesRequested";
    case ReviewState::Pending: return "Pending";
    case ReviewState::None: break;
  }
  return "None";
}

void to_json(ordered_json& j, const PrSummary& pr) {
  j = ordered_json::object();
  j["number"] = pr.number;
  j["title"] = pr.title;
  j["headRefName"] = pr.head_ref_name;
  j["baseRefName"] = pr.base_ref_name;
  j["isDraft"] = pr.is_draft;
  j["isCrossRepo"] = pr.is_cross_repo;
  j["headRepoWithOwner"] = pr.head_repo_with_owner;
  j["authorLogin"] = pr.author_login;
  j["updatedAt"] = pr.updated_at;
  j["reviewState"] = review_state_name(pr.review_state);
  j["approvers"] = pr.approvers;
  j["affectedProjects"] = pr.affected_projects;
  j["affectedLanguages"] = pr.affected_languages;
  j["filesTruncated"] = pr.files_truncated;
}

namespace {

constexpr uint32_t kPageSize = 100;
constexpr uint32_t kMaxPages = 10;

uint32_t page_count(uint32_t changed_files) { return (changed_files + kPageSize - 1) / kPageSize; }

}  // namespace

std::string offset_cursor(uint64_t offset) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string in = std::to_string(offset);
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << 16;
    if (i + 1 < in.size()) n |= static_cast<uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8;
    if (i + 2 < in.size()) n |= static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

const std::string& first_query() {
  static const std::string query =
      "\n"
      "query($owner: String!, $repo: String!) {\n"
      "  repository(owner: $owner, name: $repo) {\n"
      "    pullRequests(states: [OPEN], first: 50, orderBy: { field: UPDATED_AT, direction: DESC }) {\n"
      "      nodes {\n"
      "        number\n"
      "        title\n"
      "        headRefName\n"
      "        baseRefName\n"
      "        isDraft\n"
      "        author { login }\n"
      "        updatedAt\n"
      "        headRepository { nameWithOwner }\n"
      "        changedFiles\n"
      "        files(first: 100) {\n"
      "          nodes { path }\n"
      "          pageInfo { hasNextPage endCursor }\n"
      "        }\n"
      "        latestReviews(first: 20) {\n"
      "          nodes { author { login } state }\n"
      "        }\n"
      "      }\n"
      "    }\n"
      "  }\n"
      "}\n";
  return query;
}

std::string pages_query(uint32_t number, uint32_t pages) {
  std::string query = "query($owner: String!, $repo: String!) {\n  repository(owner: $owner, name: $repo) {\n";
  const std::string pr = std::to_string(number);
  for (uint32_t k = 2; k <= pages; ++k) {
    query += "    p" + std::to_string(k) + ": pullRequest(number: " + pr + ") { files(first: " +
             std::to_string(kPageSize) + ", after: \"" + offset_cursor(uint64_t{kPageSize} * (k - 1)) +
             "\") { nodes { path } } }\n";
  }
  query += "  }\n}\n";
  return query;
}

process::RunResult run_graphql(const std::string& owner, const std::string& name, const std::string& query,
                               const process::Process& process) {
  return process.run("gh", {"api", "graphql", "-f", "owner=" + owner, "-f", "repo=" + name, "-f", "query=" + query},
                     std::nullopt);
}

namespace {

using Fault = std::string;

/// A member that must be an object of the record `record`.
Expected<const json*, Fault> object_member(const Fields& f, const char* member, const char* record) {
  TOLVANE_TRY_FIELD(value, f.required(member));
  if (!value->is_object()) return unexpected(invalid_type(*value, std::string("struct ") + record));
  return value;
}

/// A member that must be an array.
Expected<const json*, Fault> array_member(const json& object, const char* member) {
  TOLVANE_TRY_FIELD(value, Fields(object).required(member));
  if (!value->is_array()) return unexpected(invalid_type(*value, "a sequence"));
  return value;
}

/// A member that may be null or missing, else an object of the record `record`.
Expected<const json*, Fault> optional_object(const Fields& f, const char* member, const char* record) {
  const json* value = f.optional(member);
  if (value && !value->is_object()) return unexpected(invalid_type(*value, std::string("struct ") + record));
  return value;
}

/// `author { login }`, none when the author is null or missing.
Expected<std::optional<std::string>, Fault> read_author(const Fields& f) {
  return f.nested_text("author", "RawAuthor", "login");
}

/// The `path` of each `RawFileNode` of `nodes`.
Expected<std::vector<std::string>, Fault> read_paths(const json& nodes) {
  std::vector<std::string> paths;
  paths.reserve(nodes.size());
  for (const json& node : nodes) {
    if (!node.is_object()) return unexpected(invalid_type(node, "struct RawFileNode"));
    TOLVANE_TRY_FIELD(path, Fields(node).text("path"));
    paths.push_back(std::move(path));
  }
  return paths;
}

Expected<RawPr::Files, Fault> read_files(const json& files) {
  RawPr::Files out;
  TOLVANE_TRY_FIELD(nodes, array_member(files, "nodes"));
  TOLVANE_TRY_FIELD(paths, read_paths(*nodes));
  out.paths = std::move(paths);
  TOLVANE_TRY_FIELD(page_info, object_member(Fields(files), "pageInfo", "RawPageInfo"));
  Fields info(*page_info);
  TOLVANE_TRY_FIELD(has_next, info.flag("hasNextPage"));
  TOLVANE_TRY_FIELD(cursor, info.optional_text("endCursor"));
  out.has_next_page = has_next;
  out.end_cursor = std::move(cursor);
  return out;
}

Expected<std::vector<RawReview>, Fault> read_reviews(const json& latest) {
  TOLVANE_TRY_FIELD(nodes, array_member(latest, "nodes"));
  std::vector<RawReview> reviews;
  for (const json& node : *nodes) {
    if (!node.is_object()) return unexpected(invalid_type(node, "struct RawReview"));
    Fields f(node);
    TOLVANE_TRY_FIELD(author, read_author(f));
    TOLVANE_TRY_FIELD(state, f.text("state"));
    reviews.push_back(RawReview{std::move(author), std::move(state)});
  }
  return reviews;
}

Expected<RawPr, Fault> read_pr(const json& value) {
  if (!value.is_object()) return unexpected(invalid_type(value, "struct RawPr"));
  Fields f(value);
  RawPr pr;
  TOLVANE_TRY_FIELD(number, f.u32("number"));
  TOLVANE_TRY_FIELD(title, f.text("title"));
  TOLVANE_TRY_FIELD(head, f.text("headRefName"));
  TOLVANE_TRY_FIELD(base, f.text("baseRefName"));
  TOLVANE_TRY_FIELD(draft, f.flag("isDraft"));
  TOLVANE_TRY_FIELD(author, read_author(f));
  TOLVANE_TRY_FIELD(updated, f.text("updatedAt"));
  TOLVANE_TRY_FIELD(head_repo, f.nested_text("headRepository", "RawHeadRepository", "nameWithOwner"));
  TOLVANE_TRY_FIELD(changed, f.u32("changedFiles"));
  pr.number = number;
  pr.title = std::move(title);
  pr.head_ref_name = std::move(head);
  pr.base_ref_name = std::move(base);
  pr.is_draft = draft;
  pr.author_login = std::move(author);
  pr.updated_at = std::move(updated);
  pr.head_repo_with_owner = std::move(head_repo);
  pr.changed_files = changed;
  TOLVANE_TRY_FIELD(files, optional_object(f, "files", "RawFiles"));
  if (files) {
    TOLVANE_TRY_FIELD(read, read_files(*files));
    pr.files = std::move(read);
  }
  TOLVANE_TRY_FIELD(latest, optional_object(f, "latestReviews", "RawLatestReviews"));
  if (latest) {
    TOLVANE_TRY_FIELD(reviews, read_reviews(*latest));
    pr.latest_reviews = std::move(reviews);
  }
  return pr;
}

Expected<std::vector<RawPr>, Fault> read_response(const json& value) {
  if (!value.is_object()) return unexpected(invalid_type(value, "struct GraphQlResponse"));
  TOLVANE_TRY_FIELD(data, object_member(Fields(value), "data", "GraphQlData"));
  TOLVANE_TRY_FIELD(repository, object_member(Fields(*data), "repository", "RawRepository"));
  TOLVANE_TRY_FIELD(pull_requests, object_member(Fields(*repository), "pullRequests", "RawPullRequests"));
  TOLVANE_TRY_FIELD(nodes, array_member(*pull_requests, "nodes"));
  std::vector<RawPr> prs;
  prs.reserve(nodes->size());
  for (const json& node : *nodes) {
    TOLVANE_TRY_FIELD(pr, read_pr(node));
    prs.push_back(std::move(pr));
  }
  return prs;
}

/// The pages response as alias → paths (none for an alias whose `files` is null).
Expected<std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>>, Fault> read_pages(
    const json& value) {
  if (!value.is_object()) return unexpected(invalid_type(value, "struct FilesPagesResponse"));
  TOLVANE_TRY_FIELD(data, object_member(Fields(value), "data", "FilesPagesData"));
  TOLVANE_TRY_FIELD(repository, Fields(*data).required("repository"));
  if (!repository->is_object()) return unexpected(invalid_type(*repository, "a map"));
  std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>> aliases;
  for (auto it = repository->begin(); it != repository->end(); ++it) {
    if (!it->is_object()) return unexpected(invalid_type(*it, "struct AliasedPr"));
    TOLVANE_TRY_FIELD(files, optional_object(Fields(*it), "files", "AliasedFiles"));
    if (!files) {
      aliases.emplace_back(it.key(), std::nullopt);
      continue;
    }
    TOLVANE_TRY_FIELD(nodes, array_member(*files, "nodes"));
    TOLVANE_TRY_FIELD(paths, read_paths(*nodes));
    aliases.emplace_back(it.key(), std::move(paths));
  }
  return aliases;
}

/// Reads the one JSON value of `text` with `read`; the fault carries its position.
template <class Read>
auto read_one(const std::string& text, Read read) -> decltype(read(json())) {
  auto values = gh_json::read_values(text, false);
  if (!values) return unexpected(values.error());
  auto result = read(values->front().value);
  if (!result) return unexpected(result.error() + gh_json::at_position(text, values->front().end));
  return result;
}

/// A locales folder as repository paths spell it: no leading "./", no repeated "/".
std::string normalised_folder(std::string_view folder) {
  while (folder.starts_with("./")) {
    folder.remove_prefix(2);
    while (folder.starts_with('/')) folder.remove_prefix(1);
  }
  std::string out;
  for (char c : folder) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  if (out == ".") out.clear();
  return out;
}

}  // namespace

Expected<std::vector<RawPr>, std::string> read_first_reply(const std::string& text) {
  return read_one(text, read_response);
}

PrFiles PrFiles::from_first_page(const RawPr& pr) {
  if (!pr.files) return PrFiles{{}, true};
  PrFiles out{pr.files->paths, false};
  if (!pr.files->has_next_page) return out;
  bool pageable = pr.files->end_cursor && *pr.files->end_cursor == offset_cursor(out.paths.size()) &&
                  page_count(pr.changed_files) >= 2;
  out.incomplete = !pageable;
  return out;
}

std::optional<std::vector<std::string>> fetch_files_pages(const std::string& owner, const std::string& name,
                                                          uint32_t number, uint32_t pages,
                                                          const process::Process& process) {
  auto run = run_graphql(owner, name, pages_query(number, pages), process);
  if (!run || run->code != 0) return std::nullopt;
  auto aliases = read_one(run->stdout_text, read_pages);
  if (!aliases) return std::nullopt;
  std::vector<std::string> paths;
  for (uint32_t k = 2; k <= pages; ++k) {
    const std::string alias = "p" + std::to_string(k);
    auto it = std::find_if(aliases->begin(), aliases->end(), [&](const auto& a) { return a.first == alias; });
    if (it == aliases->end() || !it->second) return std::nullopt;
    paths.insert(paths.end(), it->second->begin(), it->second->end());
  }
  return paths;
}

std::vector<PagesJob> plan_jobs(const std::vector<RawPr>& prs, std::vector<PrFiles>& files) {
  std::vector<PagesJob> jobs;
  for (std::size_t i = 0; i < prs.size(); ++i) {
    if (files[i].incomplete) continue;
    uint32_t pages = page_count(prs[i].changed_files);
    if (pages <= 1) continue;
    if (pages > kMaxPages) {
      files[i].incomplete = true;
      pages = kMaxPages;
    }
    jobs.push_back(PagesJob{i, pages, prs[i].number});
  }
  return jobs;
}

Result<std::vector<PagesOutcome>> read_remaining_files(std::vector<PagesJob> jobs, const std::string& owner,
                                                       const std::string& name, const process::Process& process,
                                                       std::size_t max_workers) {
  std::vector<PagesOutcome> outcomes;
  outcomes.reserve(jobs.size());
  std::mutex queue_lock;
  std::mutex results_lock;
  std::exception_ptr failure;  // the first exception of any worker, under results_lock
  auto worker = [&] {
    try {
      while (true) {
        PagesJob job;
        {
          std::lock_guard<std::mutex> lock(queue_lock);
          if (jobs.empty()) return;
          job = jobs.back();
          jobs.pop_back();
        }
        auto outcome = fetch_files_pages(owner, name, job.number, job.pages, process);
        std::lock_guard<std::mutex> lock(results_lock);
        outcomes.emplace_back(job.index, std::move(outcome));
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(results_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  const std::size_t count = std::min(jobs.size(), std::max<std::size_t>(max_workers, 1));
  std::vector<std::thread> workers;
  workers.reserve(count);
  try {
    for (std::size_t i = 0; i < count; ++i) workers.emplace_back(worker);
  } catch (const std::system_error& e) {
    // Fewer threads than planned still drain the queue; none at all is a failed job.
    if (workers.empty()) {
      return unexpected(AppError::unexpected(std::string("background task join failed: ") + e.what()));
    }
  }
  for (std::thread& t : workers) t.join();
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      return unexpected(AppError::unexpected(std::string("background task join failed: ") + e.what()));
    } catch (...) {
      return unexpected(AppError::unexpected(
          "background task join failed: the job ended with an exception of unknown type"));
    }
  }
  return outcomes;
}

void merge_outcomes(std::vector<PrFiles>& files, std::vector<PagesOutcome> outcomes) {
  for (auto& [index, paths] : outcomes) {
    PrFiles& target = files.at(index);
    if (!paths) {
      target.incomplete = true;
      continue;
    }
    target.paths.insert(target.paths.end(), std::make_move_iterator(paths->begin()),
                        std::make_move_iterator(paths->end()));
  }
}

PrSummary build_summary(const RawPr& pr, const PrFiles& files, std::string_view clone_name,
                        const ProjectLocaleDirs& dirs) {
  PrSummary out;
  out.number = pr.number;
  out.title = pr.title;
  out.head_ref_name = pr.head_ref_name;
  out.base_ref_name = pr.base_ref_name;
  out.is_draft = pr.is_draft;
  if (pr.head_repo_with_owner && !pr.head_repo_with_owner->empty()) {
    out.head_repo_with_owner = *pr.head_repo_with_owner;
    out.is_cross_repo = out.head_repo_with_owner != clone_name;
  }
  out.author_login = pr.author_login.value_or("");
  out.updated_at = pr.updated_at;

  std::vector<std::pair<const std::string*, std::string>> prefixes;
  prefixes.reserve(dirs.size());
  for (const auto& [project, folder] : dirs) {
    std::string prefix = normalised_folder(folder);
    if (prefix.empty()) continue;  // matches no repository path
    if (!prefix.ends_with('/')) prefix += '/';
    prefixes.emplace_back(&project, std::move(prefix));
  }
  std::set<std::string> projects, languages;
  for (const std::string& path : files.paths) {
    for (const auto& [project, prefix] : prefixes) {
      if (!path.starts_with(prefix)) continue;
      projects.insert(*project);
      std::string_view rest = std::string_view(path).substr(prefix.size());
      std::size_t slash = rest.find('/');
      if (slash != std::string_view::npos && slash != 0) languages.emplace(rest.substr(0, slash));
    }
  }
  out.affected_projects.assign(projects.begin(), projects.end());
  out.affected_languages.assign(languages.begin(), languages.end());

  bool changes = false, approved = false, pending = false;
  for (const RawReview& review : pr.latest_reviews) {
    if (review.state == "CHANGES_REQUESTED") changes = true;
    if (review.state == "PENDING") pending = true;
    if (review.state == "APPROVED") {
      approved = true;
      if (review.author_login) out.approvers.push_back(*review.author_login);
    }
  }
  out.review_state = changes    ? ReviewState::ChangesRequested
                     : approved ? ReviewState::Approved
                     : pending  ? ReviewState::Pending
                                : ReviewState::None;
  out.files_truncated = files.incomplete;
  return out;
}

std::vector<PrSummary> summarise(const std::vector<RawPr>& prs, const std::vector<PrFiles>& files,
                                 std::string_view clone_name, const ProjectLocaleDirs& dirs, bool show_all) {
  std::vector<PrSummary> kept;
  for (std::size_t i = 0; i < prs.size(); ++i) {
    PrSummary summary = build_summary(prs[i], files[i], clone_name, dirs);
    if (show_all || !summary.affected_projects.empty() || summary.files_truncated) {
      kept.push_back(std::move(summary));
    }
  }
  return kept;
}

Result<std::vector<PrSummary>> list_open_prs_for_translations_with(const std::string& repo_path,
                                                                   const ProjectLocaleDirs& dirs, bool show_all,
                                                                   const process::Process& process) {
  auto remote = git_remote::remote_url_with(process, repo_path);
  if (!remote) return unexpected(std::move(remote).error());
  if (remote->owner.empty() || remote->repo.empty()) {
    return unexpected(AppError::unexpected("Couldn't read the repo's GitHub remote."));
  }
  const std::string& owner = remote->owner;
  const std::string& name = remote->repo;

  auto run = run_graphql(owner, name, first_query(), process);
  if (!run) return unexpected(AppError::io(repo_path, os_error_text(run.error().value())));
  if (run->code != 0) return unexpected(gh::map_gh_error_without_not_found(run->stderr_text));
  auto prs = read_first_reply(run->stdout_text);
  if (!prs) return unexpected(AppError::unexpected("failed to parse `gh api graphql` output: " + prs.error()));

  std::vector<PrFiles> files;
  files.reserve(prs->size());
  for (const RawPr& pr : *prs) files.push_back(PrFiles::from_first_page(pr));
  std::vector<PagesJob> jobs = plan_jobs(*prs, files);
  if (!jobs.empty()) {
    auto outcomes = read_remaining_files(std::move(jobs), owner, name, process);
    if (!outcomes) return unexpected(std::move(outcomes).error());
    merge_outcomes(files, std::move(*outcomes));
  }
  return summarise(*prs, files, owner + "/" + name, dirs, show_all);
}

Result<std::vector<PrSummary>> list_open_prs_for_translations(std::string repo_path, ProjectLocaleDirs dirs,
                                                              bool show_all) {
  return list_open_prs_for_translations_with(repo_path, dirs, show_all, process::SystemProcess());
}

}  // namespace tolvane_lib::gh_pr_list
