#include "repos/repo.h"

#include "base/ascii.h"
#include "base/os_error.h"
#include "base/posix_path.h"
#include "base/utf8.h"
#include "git/git_runner.h"

namespace tolvane_lib::repo {

void to_json(nlohmann::ordered_json& j, const RepoInfo& info) {
  j = nlohmann::ordered_json::object();
  j["canonicalPath"] = info.canonical_path;
  j["basename"] = info.basename;
  j["gitDir"] = info.git_dir;
}

Result<RepoInfo> open_repo_with(const process::Process& process, const std::string& path) {
  auto canonical = posix_path::canonical(path);
  if (!canonical) return unexpected(AppError::io(path, os_error_text(canonical.error())));
  // git gets the path's own bytes; what goes back to the interface is text.
  const std::string& real = *canonical;
  const std::string root = utf8::decode_lossy(real);
  // The user's folder may lie inside the working tree: git looks upwards from it.
  auto out = git_runner::run_git_finding_repository(process, real, {"rev-parse", "--git-dir"});
  if (!out) return unexpected(AppError::io(root, out.error().as<AppError::Io>()->message));
  if (out->code != 0) return unexpected(AppError::not_a_git_repo(root));

  RepoInfo info;
  info.canonical_path = root;
  std::vector<std::string_view> parts = posix_path::components(root);
  std::string_view last = parts.empty() ? std::string_view() : parts.back();
  info.basename = (last.empty() || last == "/" || !utf8::is_valid(last)) ? root : std::string(last);
  std::string_view dir = ascii::trim(out->stdout_text);
  info.git_dir = dir.starts_with('/') ? std::string(dir)
                 : root == "/"        ? "/" + std::string(dir)
                                      : root + "/" + std::string(dir);
  return info;
}

Result<RepoInfo> open_repo(const std::string& path) {
  return open_repo_with(process::SystemProcess{}, path);
}

}  // namespace tolvane_lib::repo
