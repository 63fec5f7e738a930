#include "repos/git_remote.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/text.h"
#include "git/git_runner.h"

namespace tolvane_lib::git_remote {

namespace {

constexpr std::string_view kScpPrefix = "git@";
constexpr std::string_view kSchemeSeparator = "://";
constexpr std::string_view kOriginRefs = "refs/remotes/origin/";
constexpr const char* kOriginHead = "refs/remotes/origin/HEAD";
constexpr std::string_view kUrlCommand = "git config remote.origin.url";

/// The branch of a full ref name under refs/remotes/origin/, none for any other or an empty
/// rest.
std::optional<std::string> after_origin_ref(std::string_view ref) {
  if (ref.size() <= kOriginRefs.size() || !ref.starts_with(kOriginRefs)) return std::nullopt;
  return std::string(ref.substr(kOriginRefs.size()));
}

RemoteUrl recognised(std::string_view host, std::string_view path, std::string raw) {
  auto split = split_owner_repo(path);
  if (!split) return RemoteUrl{"", "", "", std::move(raw)};
  return RemoteUrl{std::string(host), std::move(split->first), std::move(split->second),
                   std::move(raw)};
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const RemoteUrl& url) {
  j = nlohmann::ordered_json::object();
  j["host"] = url.host;
  j["owner"] = url.owner;
  j["repo"] = url.repo;
  j["raw"] = url.raw;
}

std::optional<std::pair<std::string, std::string>> split_owner_repo(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  size_t slash = path.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  std::string_view owner = path.substr(0, slash);
  std::string_view rest = path.substr(slash + 1);
  std::string_view repo = rest.substr(0, rest.find('/'));
  if (repo.empty()) return std::nullopt;
  while (repo.ends_with(".git")) repo.remove_suffix(4);
  if (repo.empty()) return std::nullopt;
  return std::pair{std::string(owner), std::string(repo)};
}

RemoteUrl parse_remote_url(std::string_view address) {
  if (address.starts_with(kScpPrefix)) {
    std::string_view rest = address.substr(kScpPrefix.size());
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return RemoteUrl{"", "", "", std::string(address)};
    return recognised(rest.substr(0, colon), rest.substr(colon + 1), std::string(address));
  }
  size_t scheme_end = address.find(kSchemeSeparator);
  if (scheme_end == std::string_view::npos) return RemoteUrl{"", "", "", std::string(address)};
  std::string_view scheme = address.substr(0, scheme_end + kSchemeSeparator.size());
  std::string_view rest = address.substr(scheme.size());
  // User information ("user:token@" before the host) would carry a secret to the page.
  std::string_view authority = rest.substr(0, rest.find('/'));
  size_t user_end = authority.rfind('@');
  std::string raw = std::string(scheme) +
                    std::string(user_end == std::string_view::npos ? rest : rest.substr(user_end + 1));
  size_t at = rest.find('@');
  if (at != std::string_view::npos) rest.remove_prefix(at + 1);
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return RemoteUrl{"", "", "", std::move(raw)};
  return recognised(rest.substr(0, slash), rest.substr(slash + 1), std::move(raw));
}

Result<RemoteUrl> remote_url_with(const process::Process& process, const std::string& repo) {
  // As configured: "remote get-url" applies url.<base>.insteadOf, and a rewritten address
  // would hide which GitHub repository this is. Git fetches from the first value.
  auto out = git_runner::run_git(process, repo, {"config", "--get-all", "remote.origin.url"});
  if (!out) return unexpected(std::move(out).error());
  if (out->code == 1 && ascii::trim(out->stderr_text).empty()) {
    return unexpected(AppError::process(std::string(kUrlCommand), out->code, "no remote origin"));
  }
  if (out->code != 0) {
    return unexpected(AppError::process(std::string(kUrlCommand), out->code,
                                        git_runner::failure_reason(out->stderr_text)));
  }
  return parse_remote_url(text::first_line_trimmed(out->stdout_text));
}

Result<std::string> default_branch_with(const process::Process& process, const std::string& repo) {
  auto head = git_runner::run_git(process, repo, {"symbolic-ref", "--quiet", kOriginHead});
  if (!head) return unexpected(std::move(head).error());
  std::optional<std::string> named;
  if (head->code == 0) named = after_origin_ref(ascii::trim(head->stdout_text));
  // Full names: a short one reads "remotes/origin/<name>" when a branch or tag shares it.
  std::vector<std::string> args = {"for-each-ref", "--format=%(refname)"};
  if (named) args.push_back(std::string(kOriginRefs) + *named);
  args.push_back(std::string(kOriginRefs) + "main");
  args.push_back(std::string(kOriginRefs) + "master");
  auto refs = git_runner::run_git(process, repo, args);
  if (!refs) return unexpected(std::move(refs).error());
  if (refs->code != 0) return std::string();
  std::vector<std::string> present;
  for (std::string_view line : text::split_lines(refs->stdout_text)) {
    if (auto name = after_origin_ref(ascii::trim(line))) present.push_back(std::move(*name));
  }
  auto has = [&](const std::string& name) {
    return std::find(present.begin(), present.end(), name) != present.end();
  };
  // origin/HEAD left pointing at a branch origin renamed or deleted is not the default.
  if (named && has(*named)) return *named;
  for (const char* fallback : {"main", "master"}) {
    if (has(fallback)) return std::string(fallback);
  }
  return std::string();
}

Result<RemoteUrl> git_remote_url(const std::string& repo_path) {
  return remote_url_with(process::SystemProcess{}, repo_path);
}

Result<std::string> git_default_branch(const std::string& repo_path) {
  return default_branch_with(process::SystemProcess{}, repo_path);
}

}  // namespace tolvane_lib::git_remote
