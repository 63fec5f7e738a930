/*
 * Asks the gh command-line tool about one pull request, the user's organisations or an owner's
 * repositories, and turns its JSON output into records. Each query runs gh through gh_runner,
 * returns early if the run fails or the exit code is not zero, then parses standard output with
 * gh_json and puts the command's name before a parse fault. A URL or owner given by the caller is
 * checked before gh starts. The to_json functions go the other way and write the records out as
 * JSON. The entry points at the end supply a SystemProcess to the _with functions, which take the
 * process as a parameter.
 */
#include "repos/gh.h"

#include <locale.h>
#include <wctype.h>

#include "base/ascii.h"
#include "repos/env.h"
#include "repos/gh_json.h"
#include "repos/gh_runner.h"

namespace tolvane_lib::gh {

using nlohmann::json;
using nlohmann::ordered_json;

void to_json(ordered_json& j, const PrInfo& pr) {
  j = ordered_json::object();
  j["baseRefName"] = pr.base_ref_name;
  j["headRefName"] = pr.head_ref_name;
  j["state"] = pr.state;
  // The key is written even without a merge time, as null, so a reader can count on it being
  // there. Both arms are wrapped in ordered_json because a conditional expression needs one common
  // type.
  j["mergedAt"] = pr.merged_at ? ordered_json(*pr.merged_at) : ordered_json(nullptr);
  j["headRepoOwner"] = pr.head_repo_owner;
  j["headRepoName"] = pr.head_repo_name;
  j["url"] = pr.url;
}

void to_json(ordered_json& j, const Org& org) {
  j = ordered_json::object();
  j["login"] = org.login;
  j["name"] = org.name;
  // Written as avatarUrl, although read_org takes the value from avatar_url, the spelling in the
  // API's reply.
  j["avatarUrl"] = org.avatar_url;
}

void to_json(ordered_json& j, const RepoSummary& repo) {
  j = ordered_json::object();
  j["name"] = repo.name;
  j["nameWithOwner"] = repo.name_with_owner;
  j["url"] = repo.url;
  j["description"] = repo.description;
  j["visibility"] = repo.visibility;
  j["isArchived"] = repo.is_archived;
}

namespace {

// Plain range tests keep this to ASCII in any locale. A byte of a multi-byte UTF-8 character fails
// all three, also where char is signed and the byte is negative.
bool is_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// Removes `prefix` (compared ignoring ASCII case) from the front of `text`.
bool eat_prefix_ignoring_case(std::string_view& text, std::string_view prefix) {
  // On a mismatch text stays as it was, which lets callers try one prefix after another or ignore
  // the result for an optional part.
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  text.remove_prefix(prefix.size());
  return true;
}

/// Removes one path segment of characters allowed by `allowed` (at least one) and its "/".
template <class Allowed>
std::string_view take_segment(std::string_view& text, Allowed allowed) {
  std::size_t n = 0;
  while (n < text.size() && allowed(text[n])) ++n;
  // The slash is required, so a last segment without one is refused; a refusal returns an empty
  // view and consumes nothing. From "acme/web/pull/7" the first call gives "acme" and leaves
  // "web/pull/7".
  if (n == 0 || n >= text.size() || text[n] != '/') return {};
  std::string_view segment = text.substr(0, n);
  text.remove_prefix(n + 1);
  return segment;
}

}  // namespace

bool is_github_owner(std::string_view owner) {
  // The first character has to be a letter or digit, so an accepted owner cannot begin with "-"
  // and be read by gh as an option. The empty test comes first because front() needs a character.
  if (owner.empty() || owner.size() > 39 || !is_alnum(owner.front())) return false;
  for (char c : owner) {
    if (!is_alnum(c) && c != '-') return false;
  }
  return true;
}

bool is_pull_request_url(std::string_view url) {
  std::string_view rest = url;
  if (!eat_prefix_ignoring_case(rest, "https://") && !eat_prefix_ignoring_case(rest, "http://")) {
    return false;
  }
  eat_prefix_ignoring_case(rest, "www.");
  // The slash right after the host ends it, so a longer host name that merely begins with the same
  // letters fails.
  if (!eat_prefix_ignoring_case(rest, env::kGithubHost) || !eat_prefix_ignoring_case(rest, "/")) {
    return false;
  }
  std::string_view owner = take_segment(rest, [](char c) { return is_alnum(c) || c == '-'; });
  if (!is_github_owner(owner)) return false;
  std::string_view repo =
      take_segment(rest, [](char c) { return is_alnum(c) || c == '.' || c == '_' || c == '-'; });
  // An empty view means take_segment found no allowed characters followed by a slash.
  if (repo.empty() || repo.size() > 100) return false;
  // Unlike the scheme and host, this part has to match in exact case.
  if (!rest.starts_with("pull/")) return false;
  rest.remove_prefix(5);
  std::size_t digits = 0;
  while (digits < rest.size() && is_digit(rest[digits])) ++digits;
  if (digits == 0) return false;
  rest.remove_prefix(digits);
  // At most one closing slash may follow the number: "pull/12" and "pull/12/" pass,
  // "pull/12/files" and "pull/12?x=1" do not.
  return rest.empty() || rest == "/";
}

namespace {

/// The text lowered code point by code point (ASCII and Unicode letters alike); a code point
/// whose lower form is not ASCII becomes the byte 0x80, which no pattern holds.
std::string lower_for_matching(std::string_view text) {
  // Made on the first call and kept for the life of the process. Passing it explicitly makes
  // towlower_l independent of the locale the program has set; if it cannot be created, non-ASCII
  // code points stay unlowered and end up as 0x80.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte give the sequence length. A byte that cannot start a sequence
    // counts as length 1, so the loop still advances through malformed input.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text is taken byte by byte, which keeps the reads at i
    // + k within bounds.
    if (i + len > text.size()) len = 1;
    // The mask drops the length bits, then each following byte adds six bits. For the Kelvin sign,
    // E2 84 AA, cp goes from 2 to 0x84 to 0x212A, whose Unicode lower form is the ASCII letter k.
    uint32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += len;
    if (cp < 0x80) {
      out.push_back(lower(static_cast<char>(cp)));
      continue;
    }
    uint32_t lowered = utf8 != static_cast<locale_t>(0)
                           ? static_cast<uint32_t>(towlower_l(static_cast<wint_t>(cp), utf8))
                           : cp;
    out.push_back(lowered < 0x80 ? static_cast<char>(lowered) : '\x80');
  }
  return out;
}

// Patterns have to be lower-case ASCII, because they are searched for in text that
// lower_for_matching has already changed.
struct ErrorGroup {
  std::vector<std::string_view> patterns;
  std::string_view message;
};

const std::vector<ErrorGroup>& error_groups() {
  // Order matters, since the first group with a match wins: text holding both "not found" and
  // "connection refused" gives "PR not found."
  static const std::vector<ErrorGroup> groups = {
      {{"not logged in", "authentication required", "auth login"},
       "gh is not authenticated. Run `gh auth login`."},
      {{"could not resolve to", "no pull request", "not found"}, "PR not found."},
      {{"could not resolve host", "network is unreachable", "connection refused",
        "temporary failure in name resolution"},
       "Couldn't reach GitHub."},
  };
  return groups;
}

}  // namespace

namespace {

AppError map_gh_error_groups(std::string_view stderr_text, bool with_not_found) {
  const std::string lowered = lower_for_matching(stderr_text);
  for (const ErrorGroup& group : error_groups()) {
    // The group is recognised by its message, so this literal and the one in error_groups have to
    // change together, or the group would no longer be left out.
    if (!with_not_found && group.message == "PR not found.") continue;
    for (std::string_view pattern : group.patterns) {
      if (lowered.find(pattern) != std::string::npos) {
        return AppError::unexpected(std::string(group.message));
      }
    }
  }
  if (stderr_text.empty()) return AppError::unexpected("gh failed");
  // Taken from the original text, so the message keeps its case. Without a newline find returns
  // npos and substr yields the whole text.
  std::string_view line = stderr_text.substr(0, stderr_text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return AppError::unexpected(std::string(ascii::trim(line)));
}

}  // namespace

AppError map_gh_error(std::string_view stderr_text) { return map_gh_error_groups(stderr_text, true); }

AppError map_gh_error_without_not_found(std::string_view stderr_text) {
  return map_gh_error_groups(stderr_text, false);
}

namespace {

using gh_json::at_position;
using gh_json::Fields;
using gh_json::read_values;
using gh_json::ReadValue;

// TOLVANE_TRY_FIELD returns at the first missing or wrongly typed member, so the order of the
// reads decides which fault is reported. The fault carries no position; view_pr_with adds it.
Expected<PrInfo, std::string> read_pr(const json& value) {
  if (!value.is_object()) return unexpected(gh_json::invalid_type(value, "struct RawPrInfo"));
  Fields f(value);
  TOLVANE_TRY_FIELD(base, f.text("baseRefName"));
  TOLVANE_TRY_FIELD(head, f.text("headRefName"));
  TOLVANE_TRY_FIELD(state, f.text("state"));
  TOLVANE_TRY_FIELD(merged_at, f.optional_text("mergedAt"));
  TOLVANE_TRY_FIELD(repo, f.nested_text("headRepository", "RawHeadRepository", "name"));
  TOLVANE_TRY_FIELD(owner, f.nested_text("headRepositoryOwner", "RawHeadRepositoryOwner", "login"));
  TOLVANE_TRY_FIELD(url, f.text("url"));
  // The members are filled by position, owner before repo, the reverse of the order they were read
  // in. Both are strings, so a swap would compile unnoticed. A null or missing head repository or
  // owner becomes "".
  return PrInfo{base, head, state, merged_at, owner.value_or(""), repo.value_or(""), url};
}

// Null or missing members become "", but a member of another type still fails the record.
Expected<Org, std::string> read_org(const json& value) {
  if (!value.is_object()) return unexpected(gh_json::invalid_type(value, "struct RawOrg"));
  Fields f(value);
  TOLVANE_TRY_FIELD(login, f.text_or_empty("login"));
  TOLVANE_TRY_FIELD(name, f.text_or_empty("name"));
  TOLVANE_TRY_FIELD(avatar, f.text_or_empty("avatar_url"));
  return Org{login, name, avatar};
}

Expected<RepoSummary, std::string> read_repo(const json& value) {
  if (!value.is_object()) return unexpected(gh_json::invalid_type(value, "struct RawRepoSummary"));
  Fields f(value);
  TOLVANE_TRY_FIELD(name, f.text_or_empty("name"));
  TOLVANE_TRY_FIELD(name_with_owner, f.text_or_empty("nameWithOwner"));
  TOLVANE_TRY_FIELD(url, f.text_or_empty("url"));
  TOLVANE_TRY_FIELD(description, f.text_or_empty("description"));
  TOLVANE_TRY_FIELD(visibility, f.text_or_empty("visibility"));
  TOLVANE_TRY_FIELD(archived, f.flag_or_false("isArchived"));
  return RepoSummary{name, name_with_owner, url, description, visibility, archived};
}

#undef TOLVANE_TRY_FIELD

/// Reads each value of `text` (one, or a sequence when `many`) as an array of records.
template <class T, class Read>
Expected<std::vector<T>, std::string> read_lists(const std::string& text, bool many, Read read) {
  auto values = read_values(text, many);
  // The error from read_values already names its position, so none is added.
  if (!values) return unexpected(values.error());
  std::vector<T> out;
  for (const ReadValue& page : *values) {
    if (!page.value.is_array()) {
      return unexpected(gh_json::invalid_type(page.value, "a sequence") + at_position(text, page.end));
    }
    for (const json& element : page.value) {
      auto item = read(element);
      // The parsed element has no offset of its own, so the position given is the end of the page
      // that holds it. One bad element fails the whole list, including pages already read.
      if (!item) return unexpected(item.error() + at_position(text, page.end));
      out.push_back(std::move(*item));
    }
  }
  return out;
}

}  // namespace

Result<PrInfo> view_pr_with(const std::string& url, const process::Process& process) {
  if (!is_pull_request_url(url)) return unexpected(AppError::unexpected("Not a GitHub pull request URL."));
  auto run = gh_runner::run_gh(
      process, {"pr", "view", "--json", "baseRefName,headRefName,state,mergedAt,headRepository,headRepositoryOwner,url", url},
      url);
  if (!run) return unexpected(std::move(run).error());
  if (run->code != 0) return unexpected(map_gh_error(run->stderr_text));
  auto values = read_values(run->stdout_text, false);
  // With many false, a successful read_values holds exactly one value, so front() is valid.
  Expected<PrInfo, std::string> pr = values ? read_pr(values->front().value) : unexpected(values.error());
  if (!pr) {
    std::string fault = pr.error();
    if (values) fault += at_position(run->stdout_text, values->front().end);
    return unexpected(AppError::unexpected("failed to parse `gh pr view` output: " + fault));
  }
  return *pr;
}

Result<std::vector<Org>> list_user_orgs_with(const process::Process& process) {
  auto run = gh_runner::run_gh(process, {"api", "/user/orgs", "--paginate"}, "gh api /user/orgs");
  if (!run) return unexpected(std::move(run).error());
  if (run->code != 0) return unexpected(gh_runner::gh_cli_failure(*run));
  // With --paginate gh prints one array per page, one after the other.
  auto orgs = read_lists<Org>(run->stdout_text, true, read_org);
  if (!orgs) {
    return unexpected(AppError::unexpected("failed to parse `gh api /user/orgs` output: " + orgs.error()));
  }
  return std::move(*orgs);
}

Result<std::vector<RepoSummary>> list_repos_for_owner_with(const std::string& owner,
                                                           bool include_archived, uint32_t limit,
                                                           const process::Process& process) {
  if (!is_github_owner(owner)) return unexpected(AppError::unexpected("Invalid GitHub owner: " + owner));
  auto run = gh_runner::run_gh(process,
                               {"repo", "list", "--json", "name,nameWithOwner,url,description,visibility,isArchived",
                                "--limit", std::to_string(limit), owner},
                               "gh repo list " + owner);
  if (!run) return unexpected(std::move(run).error());
  if (run->code != 0) return unexpected(gh_runner::gh_cli_failure(*run));
  auto repos = read_lists<RepoSummary>(run->stdout_text, false, read_repo);
  if (!repos) {
    return unexpected(AppError::unexpected("failed to parse `gh repo list` output: " + repos.error()));
  }
  // gh has applied the limit before archived repositories are dropped here, so fewer may come
  // back: a limit of 30 with 5 archived among them leaves 25.
  if (include_archived) return std::move(*repos);
  std::vector<RepoSummary> kept;
  for (RepoSummary& repo : *repos) {
    if (!repo.is_archived) kept.push_back(std::move(repo));
  }
  return kept;
}

// The temporary SystemProcess lives until the end of the full expression, so the reference stays
// valid throughout the call.
Result<PrInfo> gh_pr_view(std::string url) { return view_pr_with(url, process::SystemProcess()); }

Result<std::vector<Org>> list_user_orgs() { return list_user_orgs_with(process::SystemProcess()); }

Result<std::vector<RepoSummary>> list_repos_for_owner(std::string owner, bool include_archived,
                                                      uint32_t limit) {
  return list_repos_for_owner_with(owner, include_archived, limit, process::SystemProcess());
}

}  // namespace tolvane_lib::gh
