#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "core/app_error.h"

namespace tolvane_lib::git_remote {

/// Where a repository's origin lives. Unrecognised addresses have host, owner and repo empty.
struct RemoteUrl {
  std::string host;   ///< with its port, if any
  std::string owner;  ///< first path segment
  std::string repo;   ///< second path segment without its ".git" endings
  std::string raw;    ///< the address as git printed it, trimmed, without user information

  bool operator==(const RemoteUrl&) const = default;
};

/// Writes {host, owner, repo, raw}, in that order.
void to_json(nlohmann::ordered_json& j, const RemoteUrl& url);

/// (owner, repository) of an address's path part: leading "/" dropped, the first two
/// segments, every trailing ".git" removed from the second; none when either is empty.
std::optional<std::pair<std::string, std::string>> split_owner_repo(std::string_view path);

/// Splits an scp-like ("git@host:owner/repo.git") or scheme ("https://host/owner/repo")
/// address; never fails. `raw` is the address with the user information of a scheme address
/// removed, so a token in it goes no further.
RemoteUrl parse_remote_url(std::string_view address);

/// The address of `repo`'s origin as configured (no insteadOf rewriting): `io` when git cannot
/// be started, `process` "git config remote.origin.url" when there is none or git fails.
Result<RemoteUrl> remote_url_with(const process::Process& process, const std::string& repo);

/// The short name of origin's default branch: the branch origin/HEAD points at while that
/// branch exists, else origin/main, else origin/master; "" when none is known. `io` when git
/// cannot be started.
Result<std::string> default_branch_with(const process::Process& process, const std::string& repo);

/// The command bodies over a SystemProcess without a base search path.
Result<RemoteUrl> git_remote_url(const std::string& repo_path);
Result<std::string> git_default_branch(const std::string& repo_path);

}  // namespace tolvane_lib::git_remote
