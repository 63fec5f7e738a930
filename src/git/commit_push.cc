#include "git/commit_push.h"

#include <algorithm>
#include <filesystem>

#include "base/ascii.h"
#include "base/text.h"
#include "git/git_runner.h"
#include "git/ref_names.h"
#include "git/save_record.h"
#include "git/save_stop.h"

namespace tolvane_lib::commit_push {

void to_json(nlohmann::ordered_json& j, const CommitResult& result) {
  j = nlohmann::ordered_json{{"sha", result.sha}, {"branch", result.branch}};
}

void to_json(nlohmann::ordered_json& j, const CreateBranchResult& result) {
  j = nlohmann::ordered_json{{"branch", result.branch}, {"suffixed", result.suffixed}};
}

void to_json(nlohmann::ordered_json& j, const PushResult& result) {
  j = nlohmann::ordered_json{{"remote", result.remote}, {"branch", result.branch}};
}

namespace {

constexpr const char* kNoChanges = "No changes to commit";

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string trimmed(std::string_view text) { return std::string(ascii::trim(text)); }

}  // namespace

bool is_missing_identity(std::string_view lower_stderr) {
  for (std::string_view phrase : {"author identity unknown", "please tell me who you are",
                                  "unable to auto-detect email address", "empty ident name"}) {
    if (contains(lower_stderr, phrase)) return true;
  }
  return false;
}

Result<CommitResult> commit_with(const std::string& repo_path, const std::vector<std::string>& files,
                                 const std::string& message, const process::Process& process,
                                 const process::StopSignal* stop) {
  if (files.empty()) return unexpected(AppError::unexpected(kNoChanges));
  // Literal paths: a file named "*.json" must not also commit every other .json file.
  const std::vector<std::string> specs = git_runner::literal_pathspecs(files);
  std::vector<std::string> add = {"add", "--"};
  add.insert(add.end(), specs.begin(), specs.end());
  auto added = git_runner::run_git(process, repo_path, add, std::nullopt, stop);
  if (!added) return unexpected(std::move(added).error());
  if (added->code != 0) return unexpected(git_runner::trimmed_process_failure("git add", *added));

  std::vector<std::string> commit = {"commit", "-F", "-", "--"};
  commit.insert(commit.end(), specs.begin(), specs.end());
  auto committed = git_runner::run_git(process, repo_path, commit, message, stop);
  if (!committed && stop && stop->stopped()) return unexpected(std::move(committed).error());
  if (!committed) {
    // git refuses an unknown author (then committer) before it reads its message; when it has
    // ended by then, the message cannot be written and only git itself can say why.
    for (const char* ident_var : {"GIT_AUTHOR_IDENT", "GIT_COMMITTER_IDENT"}) {
      auto ident = git_runner::run_git(process, repo_path, {"var", ident_var});
      if (ident && ident->code != 0 && is_missing_identity(lower(ident->stderr_text))) {
        return unexpected(AppError::git_identity_missing());
      }
    }
    return unexpected(std::move(committed).error());
  }
  if (committed->code != 0) {
    // git says "nothing to commit" on standard output, an unknown author on standard error.
    std::string said = lower(committed->stderr_text) + "\n" + lower(committed->stdout_text);
    // With other changes in the tree, git words it "no changes added to commit".
    if (contains(said, "nothing to commit") || contains(said, "nothing added to commit") ||
        contains(said, "no changes added to commit")) {
      return unexpected(AppError::unexpected(kNoChanges));
    }
    if (is_missing_identity(lower(committed->stderr_text))) {
      return unexpected(AppError::git_identity_missing());
    }
    // A hook that refused the commit says why on lines of its own, not on git's first line.
    return unexpected(git_runner::reasoned_failure("git commit", *committed));
  }

  auto head = git_runner::run_git(process, repo_path, {"rev-parse", "--verify", "HEAD"});
  if (!head) return unexpected(std::move(head).error());
  if (head->code != 0) return unexpected(git_runner::trimmed_process_failure("git rev-parse HEAD", *head));
  auto branch = git_runner::run_git(process, repo_path, {"branch", "--show-current"});
  if (!branch) return unexpected(std::move(branch).error());
  if (branch->code != 0) {
    return unexpected(git_runner::trimmed_process_failure("git branch --show-current", *branch));
  }
  CommitResult result{trimmed(head->stdout_text), trimmed(branch->stdout_text)};
  if (result.sha.empty()) {
    return unexpected(git_runner::trimmed_process_failure("git rev-parse HEAD", *head));
  }
  return result;
}

namespace {

Result<bool> exists_anywhere(const std::string& repo_path, const ref_names::BranchName& name,
                             const process::Process& process, const process::StopSignal* stop = nullptr) {
  const std::string ref = name.local_ref();
  auto local = git_runner::run_git(process, repo_path,
                                   {"rev-parse", "--verify", "--quiet", "--end-of-options", ref}, std::nullopt, stop);
  if (!local) return unexpected(std::move(local).error());
  if (local->code == 0) return true;
  // A pattern would also match refs/heads/x/<name>: ask for the full ref and compare exactly.
  auto remote = git_runner::run_git_transfer(process, repo_path,
                                    {"ls-remote", "--heads", "--end-of-options", "origin", ref}, std::nullopt, stop);
  if (!remote && stop && stop->stopped()) return unexpected(std::move(remote).error());
  if (!remote || remote->code != 0) return false;
  for (std::string_view line : text::split_lines(remote->stdout_text)) {
    size_t tab = line.find('\t');
    if (tab != std::string_view::npos && line.substr(tab + 1) == ref) return true;
  }
  return false;
}

/// The commit `revision` names, or none.
std::optional<std::string> commit_of(const std::string& repo_path, const std::string& revision,
                                     const process::Process& process) {
  auto out = git_runner::run_git(process, repo_path,
                                 {"rev-parse", "--verify", "--quiet", "--end-of-options", revision + "^{commit}"});
  if (!out || out->code != 0) return std::nullopt;
  std::string sha = trimmed(out->stdout_text);
  if (sha.empty()) return std::nullopt;
  return sha;
}

/// True when HEAD is `branch` at `start` (none: an unborn branch): the branch was made and
/// checked out, whatever git's exit code said.
bool head_is_new_branch(const std::string& repo_path, const ref_names::BranchName& branch,
                        const std::optional<std::string>& start, const process::Process& process) {
  auto head = git_runner::run_git(process, repo_path, {"symbolic-ref", "--quiet", "HEAD"});
  if (!head || head->code != 0 || trimmed(head->stdout_text) != branch.local_ref()) return false;
  return commit_of(repo_path, "HEAD", process) == start;
}

}  // namespace

Result<bool> branch_exists_anywhere(const std::string& repo_path, const std::string& branch,
                                    const process::Process& process) {
  auto name = ref_names::BranchName::parse(branch);
  if (!name) return unexpected(std::move(name).error());
  return exists_anywhere(repo_path, *name, process);
}

Result<CreateBranchResult> create_branch_with(const std::string& repo_path,
                                              const std::string& branch,
                                              const std::optional<std::string>& base,
                                              const process::Process& process,
                                              const process::StopSignal* stop) {
  auto requested = ref_names::BranchName::parse(branch);
  if (!requested) return unexpected(std::move(requested).error());
  if (base && !ref_names::is_revision_operand(*base)) {
    return unexpected(ref_names::ref_not_found());
  }
  std::optional<ref_names::BranchName> chosen;
  for (int suffix = 1; suffix <= 9 && !chosen; ++suffix) {
    auto candidate = suffix == 1 ? requested
                                 : ref_names::BranchName::parse(branch + "-" + std::to_string(suffix));
    if (!candidate) return unexpected(std::move(candidate).error());
    auto taken = exists_anywhere(repo_path, *candidate, process, stop);
    if (!taken) return unexpected(std::move(taken).error());
    if (!*taken) chosen = *candidate;
  }
  if (!chosen) {
    return unexpected(AppError::unexpected(
        "branch `" + branch +
        "` and every -2..-9 suffix are taken locally or on origin; delete an old translation "
        "branch and retry"));
  }
  const std::optional<std::string> start = commit_of(repo_path, base.value_or("HEAD"), process);
  // No upstream: the first push sets it, and origin/<base> would pass for the new branch's own.
  std::vector<std::string> args = {"checkout", "--no-track", "-b", chosen->str()};
  if (base) args.push_back(*base);
  args.push_back("--");
  auto out = git_runner::run_git(process, repo_path, args, std::nullopt, stop);
  if (!out) return unexpected(std::move(out).error());
  // A post-checkout hook runs after the switch and its failure becomes git's exit code.
  if (out->code != 0 && !head_is_new_branch(repo_path, *chosen, start, process)) {
    return unexpected(git_runner::trimmed_process_failure("git checkout -b " + chosen->str(), *out));
  }
  return CreateBranchResult{chosen->str(), chosen->str() != branch};
}

Result<PushResult> push_with(const std::string& repo_path, const std::string& branch,
                             bool set_upstream, const process::Process& process,
                             const process::StopSignal* stop) {
  auto name = ref_names::BranchName::parse(branch);
  if (!name) return unexpected(std::move(name).error());
  std::vector<std::string> args = {"push"};
  if (set_upstream) args.push_back("-u");
  // The branch alone: push.followTags would also send every annotated tag origin lacks, such as
  // a release tag origin deleted on purpose.
  args.insert(args.end(), {"--no-follow-tags", "--end-of-options", "origin",
                           name->local_ref() + ":" + name->local_ref()});
  auto out = git_runner::run_git_transfer(process, repo_path, args, std::nullopt, stop);
  if (!out) return unexpected(std::move(out).error());
  if (out->code != 0) {
    return unexpected(git_runner::reasoned_failure("git push origin " + branch, *out));
  }
  return PushResult{"origin", branch};
}

Result<std::string> author_with(const std::string& repo_path, const process::Process& process) {
  auto ident = git_runner::run_git(process, repo_path, {"var", "GIT_AUTHOR_IDENT"});
  if (!ident) return unexpected(std::move(ident).error());
  if (ident->code != 0) {
    if (is_missing_identity(lower(ident->stderr_text))) return unexpected(AppError::git_identity_missing());
    return unexpected(git_runner::trimmed_process_failure("git var GIT_AUTHOR_IDENT", *ident));
  }
  // "Name <email> 1700000000 +0100": the time and zone are the moment's, not the author's.
  std::string_view line = text::first_line_trimmed(ident->stdout_text);
  size_t close = line.rfind('>');
  return std::string(close == std::string_view::npos ? line : line.substr(0, close + 1));
}

Result<CommitResult> git_commit(const std::string& repo_path, const std::vector<std::string>& files,
                                const std::string& message) {
  auto committed = save_stop::run_stoppable(repo_path, [&](const process::StopSignal* stop) {
    return commit_with(repo_path, files, message, process::SystemProcess(std::nullopt), stop);
  });
  // The commit holds these files: they are settled. Other files of the record stay until
  // theirs are. Should forgetting fail, the next undo finds them committed and leaves them.
  if (committed) (void)save_record::forget_committed(repo_path, files);
  return committed;
}

Result<CreateBranchResult> git_create_branch(const std::string& repo_path,
                                             const std::string& branch,
                                             const std::optional<std::string>& base) {
  return save_stop::run_stoppable(repo_path, [&](const process::StopSignal* stop) {
    return create_branch_with(repo_path, branch, base, process::SystemProcess(std::nullopt), stop);
  });
}

Result<std::string> git_author(const std::string& repo_path) {
  return author_with(repo_path, process::SystemProcess(std::nullopt));
}

Result<PushResult> git_push(const std::string& repo_path, const std::string& branch,
                            bool set_upstream) {
  save_stop::Claim claim(repo_path);
  return push_with(repo_path, branch, set_upstream, process::SystemProcess(std::nullopt), &claim.signal());
}

}  // namespace tolvane_lib::commit_push
