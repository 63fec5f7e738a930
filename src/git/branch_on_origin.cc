/*
 * Finds out where a branch stands by asking origin first and the clone second. The exit code of
 * the network look-up alone settles present and unknown. A clear "no such branch" leads on to two
 * local look-ups, the configured upstream and then the remote-tracking ref, and either trace is
 * enough for gone. The string-returning entry point runs this on a real process and gives back the
 * state's word.
 */
#include "git/branch_on_origin.h"

#include "base/ascii.h"
#include "git/git_runner.h"
#include "git/ref_names.h"

namespace tolvane_lib::branch_on_origin {

namespace {

constexpr std::string_view kRemote = "origin";

}  // namespace

std::string_view state_name(OriginState state) {
  switch (state) {
    case OriginState::kPresent:
      return "present";
    case OriginState::kGone:
      return "gone";
    case OriginState::kNever:
      return "never";
    case OriginState::kUnknown:
      break;
  }
  return "unknown";
}

Result<OriginState> origin_state_with(const process::Process& process, const std::string& repo,
                                      const std::string& branch) {
  auto name = ref_names::BranchName::parse(branch);
  if (!name) return unexpected(std::move(name).error());
  // --exit-code: 2 means origin answered and has no such branch.
  auto listed = git_runner::run_git_transfer(
      process, repo, {"ls-remote", "--exit-code", "--heads", std::string(kRemote), name->local_ref()});
  if (!listed) return unexpected(std::move(listed).error());
  if (listed->code == 0) return OriginState::kPresent;
  // Any other code, such as 128 for an unreachable remote, says nothing about the branch, so it
  // must not reach the local checks and come out as gone or never.
  if (listed->code != 2) return OriginState::kUnknown;

  // The upstream is kept in the configuration after origin deleted the branch and a prune
  // dropped its remote-tracking ref.
  auto upstream = git_runner::run_git(
      process, repo, {"for-each-ref", "--format=%(upstream:remotename)", name->local_ref()});
  if (!upstream) return unexpected(std::move(upstream).error());
  // for-each-ref also exits 0, with empty output, for a missing local branch or one without an
  // upstream, so the text decides.
  if (upstream->code == 0 && ascii::trim(upstream->stdout_text) == kRemote) return OriginState::kGone;
  auto tracking = git_runner::run_git(
      process, repo, {"rev-parse", "--verify", "--quiet", "--end-of-options", name->remote_ref(kRemote)});
  if (!tracking) return unexpected(std::move(tracking).error());
  return tracking->code == 0 ? OriginState::kGone : OriginState::kNever;
}

Result<std::string> git_branch_on_origin(const std::string& repo_path, const std::string& branch) {
  auto state = origin_state_with(process::SystemProcess(std::nullopt), repo_path, branch);
  if (!state) return unexpected(std::move(state).error());
  return std::string(state_name(*state));
}

}  // namespace tolvane_lib::branch_on_origin
