/*
 * Asks git up to three questions in turn: whether HEAD names a branch, how many commits it has
 * beyond its upstream and, if that gives no count, how many no remote-tracking ref of origin
 * reaches.
 */
#include "git/unpushed.h"

#include <charconv>
#include <optional>

#include "base/ascii.h"
#include "git/git_runner.h"

namespace tolvane_lib::unpushed {

namespace {

std::optional<uint32_t> count_of(const process::ProcessOutput& out) {
  if (out.code != 0) return std::nullopt;
  std::string_view digits = ascii::trim(out.stdout_text);
  uint32_t value = 0;
  // Empty output is an error here, so it gives nullopt and not 0.
  if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc{}) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

Result<uint32_t> unpushed_count_with(const process::Process& process, const std::string& repo_path) {
  auto branch = git_runner::run_git(process, repo_path, {"symbolic-ref", "--quiet", "HEAD"});
  if (!branch) return unexpected(std::move(branch).error());
  if (branch->code != 0) return 0u;  // detached
  auto ahead = git_runner::run_git(process, repo_path,
                                   {"rev-list", "--count", "@{upstream}..HEAD", "--"});
  if (!ahead) return unexpected(std::move(ahead).error());
  // A count of 0 is still a value and returns here; only a failed command or unreadable output
  // moves on to origin's refs.
  if (auto count = count_of(*ahead)) return *count;
  auto beyond = git_runner::run_git(process, repo_path,
                                    {"rev-list", "--count", "HEAD", "--not", "--remotes=origin", "--"});
  if (!beyond) return unexpected(std::move(beyond).error());
  return count_of(*beyond).value_or(0u);
}

Result<uint32_t> git_unpushed_count(const std::string& repo_path) {
  return unpushed_count_with(process::SystemProcess(std::nullopt), repo_path);
}

}  // namespace tolvane_lib::unpushed
