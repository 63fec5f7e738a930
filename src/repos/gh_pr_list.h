#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "core/app_error.h"
#include "repos/gh_pr_query.h"

// The open pull requests of a clone's GitHub repository that change files under the locale
// folders of its translation projects, with their review state.
namespace tolvane_lib::gh_pr_list {

using gh_pr_query::RawPr;

/// (project name, locales folder), in configuration order.
using ProjectLocaleDirs = std::vector<std::pair<std::string, std::string>>;

enum class ReviewState { Approved, ChangesRequested, Pending, None };

/// One listed pull request.
struct PrSummary {
  uint32_t number = 0;
  std::string title;
  std::string head_ref_name;
  std::string base_ref_name;
  bool is_draft = false;
  bool is_cross_repo = false;
  std::string head_repo_with_owner;
  std::string author_login;
  std::string updated_at;
  ReviewState review_state = ReviewState::None;
  std::vector<std::string> approvers;
  std::vector<std::string> affected_projects;
  std::vector<std::string> affected_languages;
  bool files_truncated = false;

  bool operator==(const PrSummary&) const = default;
};

/// {number, title, headRefName, baseRefName, isDraft, isCrossRepo, headRepoWithOwner,
/// authorLogin, updatedAt, reviewState, approvers, affectedProjects, affectedLanguages,
/// filesTruncated}, in that order.
void to_json(nlohmann::ordered_json& j, const PrSummary& pr);
std::string_view review_state_name(ReviewState state);

/// The changed paths known for one pull request, and whether they are all of them.
struct PrFiles {
  std::vector<std::string> paths;
  bool incomplete = false;

  /// The first page's paths; complete when there is no next page, or when the next pages
  /// can be asked for by offset (the cursor is that of the paths read and there are more).
  static PrFiles from_first_page(const RawPr& pr);

  bool operator==(const PrFiles&) const = default;
};

/// The further pages of one pull request to fetch: pages 2 up to `pages`.
struct PagesJob {
  std::size_t index = 0;  // in the reply
  uint32_t pages = 0;     // in all, first page included: 2 to 10
  uint32_t number = 0;

  bool operator==(const PagesJob&) const = default;
};

/// The further paths of one job, or none when its query failed.
using PagesOutcome = std::pair<std::size_t, std::optional<std::vector<std::string>>>;

/// The jobs for pull requests whose paths are complete so far and have more than one page;
/// one with more than 10 pages keeps 10 and is marked incomplete.
std::vector<PagesJob> plan_jobs(const std::vector<RawPr>& prs, std::vector<PrFiles>& files);

/// Runs the jobs on min(jobs, `max_workers`) threads, each taking jobs from the end of the
/// queue; the outcomes in the order they finished. A job that throws fails the whole run with
/// `unexpected` "background task join failed: …" once every worker has ended.
Result<std::vector<PagesOutcome>> read_remaining_files(std::vector<PagesJob> jobs, const std::string& owner,
                                                       const std::string& name, const process::Process& process,
                                                       std::size_t max_workers = 8);

/// Appends each outcome's paths to its pull request's, or marks it incomplete.
void merge_outcomes(std::vector<PrFiles>& files, std::vector<PagesOutcome> outcomes);

/// The summary of one pull request against the clone's "owner/name" and the projects.
PrSummary build_summary(const RawPr& pr, const PrFiles& files, std::string_view clone_name,
                        const ProjectLocaleDirs& dirs);

/// The summaries worth listing (all of them with `show_all`), in reply order.
std::vector<PrSummary> summarise(const std::vector<RawPr>& prs, const std::vector<PrFiles>& files,
                                 std::string_view clone_name, const ProjectLocaleDirs& dirs, bool show_all);

Result<std::vector<PrSummary>> list_open_prs_for_translations_with(const std::string& repo_path,
                                                                   const ProjectLocaleDirs& dirs, bool show_all,
                                                                   const process::Process& process);

/// The command body, over a SystemProcess.
Result<std::vector<PrSummary>> list_open_prs_for_translations(std::string repo_path, ProjectLocaleDirs dirs,
                                                              bool show_all);

}  // namespace tolvane_lib::gh_pr_list
