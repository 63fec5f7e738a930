/*
 * Fetches one branch from a named remote into its remote-tracking ref and turns git's failures
 * into messages a user can act on. Both names are checked before git starts. A run that ends with
 * a nonzero code has its stderr matched against known phrases, while a run that yields no result
 * passes its own error on.
 */
#include "git/git_fetch.h"

#include "base/ascii.h"
#include "base/text.h"
#include "git/git_runner.h"
#include "git/ref_names.h"

namespace tolvane_lib::git_fetch {

namespace {

using text::contains_any;

std::string quoted(std::string_view name) { return "`" + std::string(name) + "`"; }

AppError not_configured(std::string_view remote) {
  return AppError::unexpected("Remote " + quoted(remote) + " is not configured.");
}

}  // namespace

AppError map_fetch_error(std::string_view remote, std::string_view ref,
                         std::string_view stderr_text) {
  std::string_view text = ascii::trim(stderr_text);
  // The groups are tried in order and the first match returns: a text with both a refused login
  // and a network phrase is reported as a credentials problem.
  if (contains_any(text, {"Authentication failed", "could not read Username",
                          "could not read Password", "Permission denied (publickey)",
                          "403 Forbidden"})) {
    return AppError::unexpected("Couldn't fetch from " + quoted(remote) +
                                ". Check `gh auth status` or your git credentials.");
  }
  if (contains_any(text, {"Could not resolve host", "Connection timed out", "Connection refused",
                          "Network is unreachable", "Operation timed out"})) {
    return AppError::unexpected("Couldn't reach " + quoted(remote) + ". Check your network.");
  }
  if (contains_any(text, {"does not appear to be a git repository", "No such remote"})) {
    return not_configured(remote);
  }
  if (contains_any(text, {"couldn't find remote ref", "Couldn't find remote ref"})) {
    return AppError::unexpected(quoted(ref) + " does not exist on " + quoted(remote) + ".");
  }
  // Only stderr reaches this function, so the error carries no exit code.
  return AppError::process("git fetch " + std::string(remote) + " " + std::string(ref),
                           std::nullopt, git_runner::failure_reason(text));
}

Result<Unit> fetch_ref_with(const process::Process& process, const std::string& repo,
                            const std::string& remote, const std::string& ref) {
  auto branch = ref_names::BranchName::parse(ref);
  if (!branch) return unexpected(std::move(branch).error());
  // A malformed name gets the same message as a remote that git does not know.
  if (!ref_names::is_remote_name(remote)) {
    return unexpected(not_configured(remote));
  }
  // The "+" lets the tracking ref move even when the remote branch was rewritten; without it git
  // refuses an update that is not a fast-forward. `--end-of-options` keeps the remote from being
  // read as an option.
  auto fetched = git_runner::run_git_transfer(
      process, repo,
      {"fetch", "--end-of-options", remote,
       "+" + branch->local_ref() + ":" + branch->remote_ref(remote)});
  if (!fetched) return unexpected(std::move(fetched).error());
  if (fetched->code != 0) return unexpected(map_fetch_error(remote, ref, fetched->stderr_text));
  return Unit{};
}

Result<Unit> git_fetch_ref(const std::string& repo_path, const std::string& remote,
                           const std::string& ref_name) {
  return fetch_ref_with(process::SystemProcess{}, repo_path, remote, ref_name);
}

}  // namespace tolvane_lib::git_fetch
