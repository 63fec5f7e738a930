#pragma once

#include <string>
#include <string_view>

#include "base/process.h"
#include "core/app_error.h"

namespace tolvane_lib::git_fetch {

/// The error for a failed fetch of `ref` from `remote`, chosen by fixed phrases of git's
/// standard error: credentials, network, unknown remote or missing branch as fixed
/// `unexpected` messages, else `process` "git fetch <remote> <ref>" with its first line.
AppError map_fetch_error(std::string_view remote, std::string_view ref, std::string_view stderr_text);

/// Fetches branch `ref` of `remote` into refs/remotes/<remote>/<ref>, forcing the update.
/// An invalid branch name or a remote name git could read as an option fails before git
/// runs. `io` when git cannot be started.
Result<Unit> fetch_ref_with(const process::Process& process, const std::string& repo,
                            const std::string& remote, const std::string& ref);

/// fetch_ref_with over a SystemProcess without a base search path: the command's body.
Result<Unit> git_fetch_ref(const std::string& repo_path, const std::string& remote,
                           const std::string& ref_name);

}  // namespace tolvane_lib::git_fetch
