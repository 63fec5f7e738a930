#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "core/app_error.h"

namespace tolvane_lib::repo {

/// A folder opened as a git repository.
struct RepoInfo {
  std::string canonical_path;  ///< links, "." and ".." resolved
  std::string basename;        ///< last component; the whole path for "/"
  std::string git_dir;         ///< git's folder as git reports it, made absolute

  bool operator==(const RepoInfo&) const = default;
};

/// Writes {canonicalPath, basename, gitDir}, in that order.
void to_json(nlohmann::ordered_json& j, const RepoInfo& info);

/// Opens `path` as a repository: `io` {path, why} when it cannot be canonicalised or git
/// cannot be started, `not_a_git_repo` {canonical path} when git finds no repository there.
Result<RepoInfo> open_repo_with(const process::Process& process, const std::string& path);

/// open_repo_with over a SystemProcess without a base search path: the command's body.
Result<RepoInfo> open_repo(const std::string& path);

}  // namespace tolvane_lib::repo
