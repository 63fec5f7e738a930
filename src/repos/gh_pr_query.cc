/*
 * Builds the GraphQL text that gh sends and turns the JSON it prints into records. For the
 * listing, first_query gives the text and read_first_reply takes the reply down through
 * read_response and read_pr to the small member readers. For later file pages, fetch_files_pages
 * does the whole round: it builds a query with one alias per page, runs it, reads the reply and
 * joins the paths by page number. The readers stop at the first fault and hand it up as text, and
 * read_one adds the position, so a reply is read whole or not at all.
 */
#include "repos/gh_pr_query.h"

#include <algorithm>

#include "repos/gh_json.h"
#include "repos/gh_runner.h"

namespace tolvane_lib::gh_pr_query {

using nlohmann::json;
using gh_json::Fields;
using gh_json::invalid_type;

// Rounds up by adding one less than a page before dividing: 0 files take 0 pages, 100 take 199 /
// 100 = 1, and 101 take 200 / 100 = 2. The result is not held to kMaxPages here.
uint32_t page_count(uint32_t changed_files) { return (changed_files + kPageSize - 1) / kPageSize; }

// Encodes the decimal digits as text, not the number's bytes. For 100 the characters 1, 0, 0 form
// 0x313030, which splits into the six-bit values 12, 19, 0 and 48, giving "MTAw".
std::string offset_cursor(uint64_t offset) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string in = std::to_string(offset);
  std::string out;
  // Packs up to three digits into 24 bits. Digits missing at the end leave zero bits, so the last
  // real character is still well defined.
  for (std::size_t i = 0; i < in.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << 16;
    if (i + 1 < in.size()) n |= static_cast<uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8;
    if (i + 2 < in.size()) n |= static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    // A leftover of one digit ends in two padding signs and a leftover of two in one. 1000 splits
    // into "100" and "0", giving "MTAw" and then "MA==".
    out += i + 1 < in.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

const std::string& first_query() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid and later calls build nothing.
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
  // Starts at 2 because the listing's query already brings page 1. GraphQL allows no empty
  // selection, so the text is a valid query just when pages is 2 or more.
  for (uint32_t k = 2; k <= pages; ++k) {
    // Page k starts after the first 100 * (k - 1) paths: p2 carries the cursor of 100 and p3 that
    // of 200. Computing cursors lets one call ask for several pages without waiting for each
    // endCursor. The aliases keep apart selections of the same pull request whose files arguments
    // differ. The offset is multiplied in 64 bits so that it can't wrap.
    query += "    p" + std::to_string(k) + ": pullRequest(number: " + pr + ") { files(first: " +
             std::to_string(kPageSize) + ", after: \"" + offset_cursor(uint64_t{kPageSize} * (k - 1)) +
             "\") { nodes { path } } }\n";
  }
  query += "  }\n}\n";
  return query;
}

Result<process::ProcessOutput> run_graphql(const std::string& owner, const std::string& name,
                                           const std::string& query, const process::Process& process,
                                           const std::string& what) {
  // The owner and name travel as separate string fields, which gh passes on as GraphQL variables,
  // so they need no quoting and can't change the query's text. The options are left at run_gh's
  // default, which brings the query time limit.
  return gh_runner::run_gh(
      process, {"api", "graphql", "-f", "owner=" + owner, "-f", "repo=" + name, "-f", "query=" + query}, what);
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
  // A null pointer here means absent, not failed, so callers must test the pointer as well as the
  // result. A member that is present with another type is still a fault.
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
    // A null or otherwise odd entry fails the whole list instead of being skipped, so the paths
    // never come up short unnoticed.
    if (!node.is_object()) return unexpected(invalid_type(node, "struct RawFileNode"));
    TOLVANE_TRY_FIELD(path, Fields(node).text("path"));
    paths.push_back(std::move(path));
  }
  return paths;
}

// Reads nodes before pageInfo, so when both are bad the fault names nodes. hasNextPage is
// required, while endCursor may be absent and then leaves end_cursor empty.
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

// A review without an author is kept with no login, but one without a state fails the read.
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

// Reads the members one after another into locals and fills the record once the required ones are
// known to be good. The order of the reads decides which fault is reported when several members
// are bad.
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
  // Null or missing files leave pr.files without a value, which differs from a list that was read
  // and holds no paths.
  TOLVANE_TRY_FIELD(files, optional_object(f, "files", "RawFiles"));
  if (files) {
    TOLVANE_TRY_FIELD(read, read_files(*files));
    pr.files = std::move(read);
  }
  // Here absence is not kept apart: without latestReviews the vector is empty, just as when there
  // are no reviews.
  TOLVANE_TRY_FIELD(latest, optional_object(f, "latestReviews", "RawLatestReviews"));
  if (latest) {
    TOLVANE_TRY_FIELD(reviews, read_reviews(*latest));
    pr.latest_reviews = std::move(reviews);
  }
  return pr;
}

// Walks data, repository, pullRequests and nodes in turn. A GraphQL error reply whose data or
// repository is null ends here as a fault, and a single unreadable pull request fails the whole
// listing.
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
  // Checked here and not through object_member because the keys are aliases chosen by the query,
  // so the fault speaks of a map and not of a named record.
  TOLVANE_TRY_FIELD(repository, Fields(*data).required("repository"));
  if (!repository->is_object()) return unexpected(invalid_type(*repository, "a map"));
  std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>> aliases;
  // nlohmann::json iterates an object's keys in sorted order, which puts p10 before p2. The result
  // is therefore not in page order, and the caller has to look pages up by alias.
  for (auto it = repository->begin(); it != repository->end(); ++it) {
    if (!it->is_object()) return unexpected(invalid_type(*it, "struct AliasedPr"));
    TOLVANE_TRY_FIELD(files, optional_object(Fields(*it), "files", "AliasedFiles"));
    if (!files) {
      // Kept in the list without paths, so that it can be told from a page that was read and is
      // empty.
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
  // The parsed values must outlive the call of read, whose readers follow pointers into them. The
  // records own their strings, so they can leave this function.
  auto values = gh_json::read_values(text, false);
  if (!values) return unexpected(values.error());
  auto result = read(values->front().value);
  // The readers don't track where a member stood, so the position added is the end of the whole
  // value. A fault from the parser itself is returned above as it came.
  if (!result) return unexpected(result.error() + gh_json::at_position(text, values->front().end));
  return result;
}

}  // namespace

Expected<std::vector<RawPr>, std::string> read_first_reply(const std::string& text) {
  return read_one(text, read_response);
}

std::optional<std::vector<std::string>> fetch_files_pages(const std::string& owner, const std::string& name,
                                                          uint32_t number, uint32_t pages,
                                                          const process::Process& process) {
  auto run = run_graphql(owner, name, pages_query(number, pages), process, "gh api graphql");
  // A gh that can't start, one that runs out of time and one that exits with an error all give the
  // same empty result; the error text is dropped.
  if (!run || run->code != 0) return std::nullopt;
  auto aliases = read_one(run->stdout_text, read_pages);
  if (!aliases) return std::nullopt;
  std::vector<std::string> paths;
  // Covers the same range as pages_query and joins by number. One absent page discards the paths
  // already gathered, so a caller never gets a list with a gap in it.
  for (uint32_t k = 2; k <= pages; ++k) {
    const std::string alias = "p" + std::to_string(k);
    auto it = std::find_if(aliases->begin(), aliases->end(), [&](const auto& a) { return a.first == alias; });
    if (it == aliases->end() || !it->second) return std::nullopt;
    paths.insert(paths.end(), it->second->begin(), it->second->end());
  }
  return paths;
}

}  // namespace tolvane_lib::gh_pr_query
