/*
 * Finds the best common ancestor of two revisions with a single run of `git merge-base`. Operands
 * are checked before git starts; afterwards a failed start is passed on as it is, a non-zero exit
 * is turned into an error from git's text, and a zero exit yields the trimmed id.
 */
#include "git/git_merge_base.h"

#include "base/ascii.h"
#include "base/text.h"
#include "git/git_runner.h"
#include "git/ref_names.h"

namespace tolvane_lib::git_merge_base {

namespace {

AppError no_common_ancestor(std::string_view ref_a, std::string_view ref_b) {
  return AppError::unexpected("No common ancestor between " + std::string(ref_a) + " and " +
                              std::string(ref_b));
}

}  // namespace

AppError map_merge_base_error(std::string_view ref_a, std::string_view ref_b,
                              std::string_view stderr_text) {
  std::string_view text = ascii::trim(stderr_text);
  // For unrelated histories git exits with 1 and prints nothing, so silence is an answer here and
  // not a malfunction.
  if (text.empty()) return no_common_ancestor(ref_a, ref_b);
  if (text::contains_any(text, {"Not a valid object", "not a valid object", "unknown revision",
                                "bad revision", "bad object"})) {
    return ref_names::ref_not_found();
  }
  // Only the text is passed in, so the error carries no exit code.
  return AppError::process("git merge-base " + std::string(ref_a) + " " + std::string(ref_b),
                           std::nullopt, git_runner::failure_reason(text));
}

Result<std::string> merge_base_with(const process::Process& process, const std::string& repo,
                                    const std::string& ref_a, const std::string& ref_b) {
  if (!ref_names::is_revision_operand(ref_a) || !ref_names::is_revision_operand(ref_b)) {
    return unexpected(ref_names::ref_not_found());
  }
  auto out = git_runner::run_git(process, repo, {"merge-base", "--end-of-options", ref_a, ref_b});
  if (!out) return unexpected(std::move(out).error());
  if (out->code != 0) return unexpected(map_merge_base_error(ref_a, ref_b, out->stderr_text));
  std::string_view id = ascii::trim(out->stdout_text);
  // Blank output on exit 0 gets the same answer, so a caller never receives an empty id.
  if (id.empty()) return unexpected(no_common_ancestor(ref_a, ref_b));
  // The view points into `out`, which ends with this call, so the id is copied.
  return std::string(id);
}

Result<std::string> git_merge_base(const std::string& repo_path, const std::string& ref_a,
                                   const std::string& ref_b) {
  return merge_base_with(process::SystemProcess{}, repo_path, ref_a, ref_b);
}

}  // namespace tolvane_lib::git_merge_base
