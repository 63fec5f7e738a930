#pragma once

#include <cstdint>
#include <string>

#include "base/process.h"
#include "core/app_error.h"

namespace tolvane_lib::unpushed {

/// How many commits on HEAD origin does not have yet: those its upstream lacks or, without an
/// upstream (a branch never pushed, or one whose upstream is gone), those no branch of origin
/// has; 0 on a detached HEAD or a branch without commits.
Result<uint32_t> unpushed_count_with(const process::Process& process, const std::string& repo_path);

/// unpushed_count_with over a SystemProcess without a base search path: the command's body.
Result<uint32_t> git_unpushed_count(const std::string& repo_path);

}  // namespace tolvane_lib::unpushed
