#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "core/app_error.h"

// The GraphQL queries behind the listing of open pull requests, and the readers of gh's replies.
namespace tolvane_lib::gh_pr_query {

/// Changed paths per page of a pull request's file list, and the pages read at most.
inline constexpr uint32_t kPageSize = 100;
inline constexpr uint32_t kMaxPages = 10;

/// The pages a pull request's `changed_files` paths take.
uint32_t page_count(uint32_t changed_files);

struct RawReview {
  std::optional<std::string> author_login;  // none when the review has no author
  std::string state;
};

/// One pull request of the listing's reply.
struct RawPr {
  uint32_t number = 0;
  std::string title;
  std::string head_ref_name;
  std::string base_ref_name;
  bool is_draft = false;
  std::optional<std::string> author_login;
  std::string updated_at;
  std::optional<std::string> head_repo_with_owner;  // none when GitHub gives no head repository
  uint32_t changed_files = 0;
  struct Files {
    std::vector<std::string> paths;
    bool has_next_page = false;
    std::optional<std::string> end_cursor;
  };
  std::optional<Files> files;
  std::vector<RawReview> latest_reviews;
};

/// The file list's cursor of an offset: standard Base64, with padding, of its decimal text.
std::string offset_cursor(uint64_t offset);

/// The listing's query: the 50 most recently updated open pull requests with their first 100
/// changed paths and their latest reviews.
const std::string& first_query();

/// One query holding pages 2 to `pages` of a pull request's changed paths, one alias each.
std::string pages_query(uint32_t number, uint32_t pages);

/// `gh api graphql` with the owner and name as the query's variables; `what` is the path of the
/// `io` error when gh cannot be started (the listing gives the repository, a page query the call).
Result<process::ProcessOutput> run_graphql(const std::string& owner, const std::string& name,
                                           const std::string& query, const process::Process& process,
                                           const std::string& what);

/// The pull requests of the listing's reply, or the reader's fault with its position.
Expected<std::vector<RawPr>, std::string> read_first_reply(const std::string& text);

/// The paths of pages 2 to `pages` in order; none when gh fails or any page is missing.
std::optional<std::vector<std::string>> fetch_files_pages(const std::string& owner, const std::string& name,
                                                          uint32_t number, uint32_t pages,
                                                          const process::Process& process);

}  // namespace tolvane_lib::gh_pr_query
