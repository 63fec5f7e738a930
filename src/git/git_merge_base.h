#pragma once

#include <string>
#include <string_view>

#include "base/process.h"
#include "core/app_error.h"

namespace tolvane_lib::git_merge_base {

/// The error for a failed merge-base of `ref_a` and `ref_b`: no output means no common
/// ancestor, an unknown revision "ref not found", else `process` "git merge-base <a> <b>"
/// with the first line of the trimmed standard error.
AppError map_merge_base_error(std::string_view ref_a, std::string_view ref_b,
                              std::string_view stderr_text);

/// The commit id of the best common ancestor of `ref_a` and `ref_b`. An operand git could
/// read as an option answers "ref not found" without running git; `io` when git cannot be
/// started.
Result<std::string> merge_base_with(const process::Process& process, const std::string& repo,
                                    const std::string& ref_a, const std::string& ref_b);

/// merge_base_with over a SystemProcess without a base search path: the command's body.
Result<std::string> git_merge_base(const std::string& repo_path, const std::string& ref_a,
                                   const std::string& ref_b);

}  // namespace tolvane_lib::git_merge_base
