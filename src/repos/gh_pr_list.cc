/*
 * Lists a repository's open pull requests with the translation projects and languages each one
 * touches. The clone's remote gives owner and name, one GraphQL query gives the pull requests with
 * their first page of files, and worker threads fetch further pages where plan_jobs asks for them.
 * The list of RawPr and the list of PrFiles run in parallel: the same index means the same pull
 * request, and PagesJob and PagesOutcome carry that index across the threads. A file list that
 * could not be read in full is marked incomplete, which summarise uses to keep the pull request in
 * view.
 */
#include "repos/gh_pr_list.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

#include "base/ascii.h"
#include "config/languages.h"
#include "repos/git_remote.h"
#include "repos/gh.h"
#include "repos/gh_pr_query.h"
#include "repos/gh_runner.h"

namespace tolvane_lib::gh_pr_list {

using nlohmann::json;
using nlohmann::ordered_json;
using namespace gh_pr_query;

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
  // Written as a name, so the JSON does not depend on the numeric values of the enum.
  j["reviewState"] = review_state_name(pr.review_state);
  j["approvers"] = pr.approvers;
  j["affectedProjects"] = pr.affected_projects;
  j["affectedLanguages"] = pr.affected_languages;
  j["filesTruncated"] = pr.files_truncated;
}

namespace {

/// A locales folder as repository paths spell it: no leading "./", no repeated "/".
std::string normalised_folder(std::string_view folder) {
  // Slashes after a removed "./" go too, so ".//locales//app" becomes "locales/app" and not
  // "/locales/app".
  while (folder.starts_with("./")) {
    folder.remove_prefix(2);
    while (folder.starts_with('/')) folder.remove_prefix(1);
  }
  std::string out;
  for (char c : folder) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  // Both "." and "./" end up as "", which build_summary skips.
  if (out == ".") out.clear();
  return out;
}

}  // namespace

PrFiles PrFiles::from_first_page(const RawPr& pr) {
  // Without a file list there are no paths to match, and the incomplete mark says that this does
  // not mean no files changed.
  if (!pr.files) return PrFiles{{}, true};
  PrFiles out{pr.files->paths, false};
  if (!pr.files->has_next_page) return out;
  // fetch_files_pages gets a page count but no cursor, so further pages are requested only if the
  // reported cursor equals offset_cursor for the paths already held. The page count has to be at
  // least 2 as well, because plan_jobs makes no job below that and the list would pass as
  // complete.
  bool pageable = pr.files->end_cursor && *pr.files->end_cursor == offset_cursor(out.paths.size()) &&
                  page_count(pr.changed_files) >= 2;
  out.incomplete = !pageable;
  return out;
}

std::vector<PagesJob> plan_jobs(const std::vector<RawPr>& prs, std::vector<PrFiles>& files) {
  std::vector<PagesJob> jobs;
  for (std::size_t i = 0; i < prs.size(); ++i) {
    if (files[i].incomplete) continue;
    uint32_t pages = page_count(prs[i].changed_files);
    if (pages <= 1) continue;
    // Pages up to the cap are still fetched, so their paths count, but the list is marked
    // incomplete because the rest is left out.
    if (pages > kMaxPages) {
      files[i].incomplete = true;
      pages = kMaxPages;
    }
    jobs.push_back(PagesJob{i, pages, prs[i].number});
  }
  return jobs;
}

// Results come back in order of completion, so callers have to use the index in each one. The
// process is called from several threads at once and has to allow that. A fetch that returns an
// error is stored as that pull request's outcome, while an exception fails the whole call.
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
          // The queue is filled before the first thread starts and only shrinks, so empty means
          // done and no worker has to wait for more.
          if (jobs.empty()) return;
          job = jobs.back();
          jobs.pop_back();
        }
        // Runs with neither lock held; otherwise the workers would fetch one at a time.
        auto outcome = fetch_files_pages(owner, name, job.number, job.pages, process);
        std::lock_guard<std::mutex> lock(results_lock);
        outcomes.emplace_back(job.index, std::move(outcome));
      }
    } catch (...) {
      // An exception leaving a thread's function would end the program, so it is stored for the
      // calling thread. This worker stops; the others go on with the queue.
      std::lock_guard<std::mutex> lock(results_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  // No more threads than jobs, and at least one if there are jobs: 3 jobs with 8 workers give 3
  // threads, 3 jobs with 0 workers give 1, and no jobs give none.
  const std::size_t count = std::min(jobs.size(), std::max<std::size_t>(max_workers, 1));
  std::vector<std::thread> workers;
  // Reserving first means the vector does not have to grow while it holds running threads; an
  // exception from that growth would destroy joinable threads and end the program.
  workers.reserve(count);
  try {
    for (std::size_t i = 0; i < count; ++i) workers.emplace_back(worker);
  } catch (const std::system_error& e) {
    // Fewer threads than planned still drain the queue; none at all is a failed job.
    if (workers.empty()) {
      return unexpected(AppError::unexpected(std::string("background task join failed: ") + e.what()));
    }
  }
  // The workers use this function's locals by reference, so all have to finish before it returns.
  // After the joins failure can be read without its lock.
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
      // The paths of the first page stay, so the pull request can still match a project on those.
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
  // Without a head repository name both members keep their defaults, since there is nothing to
  // compare with the clone.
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
    // The closing slash makes the match end at a folder boundary: "app/locales/" does not match
    // "app/locales-old/fr.json".
    if (!prefix.ends_with('/')) prefix += '/';
    prefixes.emplace_back(&project, std::move(prefix));
  }
  std::set<std::string> projects, languages;
  for (const std::string& path : files.paths) {
    // The loop does not stop at a match, so a path under nested or shared folders counts for each
    // project concerned.
    for (const auto& [project, prefix] : prefixes) {
      if (!path.starts_with(prefix)) continue;
      // Only files the editor reads count: a pull request that changes nothing it shows opens
      // on an empty grid.
      std::string_view rest = std::string_view(path).substr(prefix.size());
      if (!languages::is_locale_file_path(rest)) continue;
      projects.insert(*project);
      // The first segment below the folder is the language: with prefix "app/locales/",
      // "app/locales/fr/common.json" leaves "fr/common.json" and gives "fr". The sets drop repeats
      // and sort the names.
      languages.emplace(rest.substr(0, rest.find('/')));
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
      // An approval without a login still counts towards the state but adds no name.
      if (review.author_login) out.approvers.push_back(*review.author_login);
    }
  }
  // A request for changes outranks an approval, and an approval outranks a pending review. With
  // one of each the state is ChangesRequested, and the approver stays listed.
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
    // A truncated list is kept even with no project found, because the unread files might belong
    // to one.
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
  // These refer into remote, which outlives the worker threads because read_remaining_files joins
  // them before it returns.
  const std::string& owner = remote->owner;
  const std::string& name = remote->repo;

  auto run = run_graphql(owner, name, first_query(), process, repo_path);
  if (!run) return unexpected(std::move(run).error());
  if (run->code != 0) return unexpected(gh::map_gh_error_without_not_found(run->stderr_text));
  auto prs = read_first_reply(run->stdout_text);
  if (!prs) return unexpected(AppError::unexpected("failed to parse `gh api graphql` output: " + prs.error()));

  std::vector<PrFiles> files;
  files.reserve(prs->size());
  // One entry for each pull request, in the same order, since plan_jobs and summarise index both
  // lists with the same number.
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
