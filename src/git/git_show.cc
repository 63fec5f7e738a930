#include "git/git_show.h"

#include "base/ascii.h"
#include "base/posix_path.h"
#include "base/text.h"
#include "config/languages.h"
#include "git/git_runner.h"
#include "git/ref_names.h"

namespace tolvane_lib::git_show {

namespace {

using text::contains_any;

bool says_not_a_repository(std::string_view text) {
  return contains_any(text, {"not a git repository", "Not a git repository"});
}

std::string_view without_trailing_slashes(std::string_view dir) {
  while (dir.ends_with('/')) dir.remove_suffix(1);
  return dir;
}

}  // namespace

AppError map_rev_parse_error(std::string_view stderr_text) {
  if (says_not_a_repository(ascii::trim(stderr_text))) {
    return AppError::unexpected("not a git repository");
  }
  return ref_names::ref_not_found();
}

AppError map_ls_tree_error(std::string_view ref, std::string_view stderr_text, int exit_code) {
  std::string_view text = ascii::trim(stderr_text);
  if (contains_any(text, {"not a valid object name", "unknown revision", "bad revision",
                          "Not a valid object"})) {
    return ref_names::ref_not_found();
  }
  return AppError::process("git ls-tree " + std::string(ref), exit_code, git_runner::failure_reason(text));
}

AppError map_git_show_error(std::string_view object, std::string_view stderr_text,
                            int exit_code) {
  std::string_view text = ascii::trim(stderr_text);
  if (says_not_a_repository(text)) return AppError::unexpected("not a git repository");
  // cat-file names an unknown ref "invalid object name".
  if (contains_any(text, {"unknown revision", "bad revision", "invalid object name"})) {
    return ref_names::ref_not_found();
  }
  return AppError::process("git show " + std::string(object), exit_code, git_runner::failure_reason(text));
}

bool is_locale_file_under_prefix(std::string_view path, std::string_view prefix,
                                 const std::vector<std::string>& configured) {
  return path.starts_with(prefix) && languages::is_locale_file_path(path.substr(prefix.size()), configured);
}

Result<std::string> validate_locale_relative_path(std::string_view file_path,
                                                  std::string_view locales_dir) {
  auto fail = [&](std::string message) {
    return unexpected(AppError::io(std::string(file_path), std::move(message)));
  };
  if (file_path.empty()) return fail("file_path must not be empty");
  if (file_path.front() == '/') return fail("file_path must be a relative path inside the repo");
  std::vector<std::string_view> stack;
  for (std::string_view component : posix_path::components(file_path)) {
    if (component == ".") continue;
    if (component == "..") {
      if (stack.empty()) return fail("file_path escapes the repository root");
      stack.pop_back();
      continue;
    }
    stack.push_back(component);
  }
  std::string normalized;
  for (size_t i = 0; i < stack.size(); ++i) {
    if (i) normalized += '/';
    normalized += stack[i];
  }
  std::string_view folder = without_trailing_slashes(locales_dir);
  if (normalized.size() <= folder.size() || !normalized.starts_with(folder) ||
      normalized[folder.size()] != '/') {
    return fail("file_path must live under locales_dir `" + std::string(folder) + "`");
  }
  return normalized;
}

Result<std::string> rev_parse_with(const process::Process& process, const std::string& repo,
                                   const std::string& ref) {
  if (!ref_names::is_revision_operand(ref)) return unexpected(ref_names::ref_not_found());
  // --verify with ^{commit} answers one commit or fails: a bare rev-parse would answer
  // "--all" or "a..b" with several lines.
  auto out = git_runner::run_git(
      process, repo, {"rev-parse", "--verify", "--quiet", "--end-of-options", ref + "^{commit}"});
  if (!out) return unexpected(std::move(out).error());
  if (out->code != 0) return unexpected(map_rev_parse_error(out->stderr_text));
  return std::string(ascii::trim(out->stdout_text));
}

Result<std::vector<std::string>> list_locale_files_at_ref_with(const process::Process& process,
                                                               const std::string& repo,
                                                               const std::string& ref,
                                                               const std::string& locales_dir,
                                                               const std::vector<std::string>& configured) {
  if (locales_dir.starts_with('/')) {
    return unexpected(
        AppError::io(locales_dir, "locales_dir must be a relative path inside the repo"));
  }
  if (!ref_names::is_revision_operand(ref)) return unexpected(ref_names::ref_not_found());
  // -z: line mode quotes paths with bytes outside ASCII, which would then never match.
  auto out = git_runner::run_git(
      process, repo,
      {"ls-tree", "-r", "--name-only", "-z", "--end-of-options", ref, "--", locales_dir});
  if (!out) return unexpected(std::move(out).error());
  if (out->code != 0) return unexpected(map_ls_tree_error(ref, out->stderr_text, out->code));
  const std::string prefix = std::string(without_trailing_slashes(locales_dir)) + "/";
  std::vector<std::string> files;
  std::string_view rest = out->stdout_text;
  while (!rest.empty()) {
    size_t nul = rest.find('\0');
    std::string_view path = rest.substr(0, nul);
    rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
    if (!path.empty() && is_locale_file_under_prefix(path, prefix, configured)) files.emplace_back(path);
  }
  return files;
}

namespace {

/// The filter driver the attributes give `path`, if any.
Result<std::optional<std::string>> filter_of(const process::Process& process, const std::string& repo,
                                             const std::string& path) {
  auto out = git_runner::run_git(process, repo, {"check-attr", "-z", "filter", "--", path});
  if (!out) return unexpected(std::move(out).error());
  if (out->code != 0) return unexpected(git_runner::process_failure("git check-attr filter", *out));
  // "<path>\0filter\0<value>\0"; "unspecified", "unset" and "set" name no driver.
  std::string_view rest = out->stdout_text;
  for (int field = 0; field < 2 && !rest.empty(); ++field) {
    const size_t nul = rest.find('\0');
    rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
  }
  const std::string_view value = rest.substr(0, rest.find('\0'));
  if (value.empty() || value == "unspecified" || value == "unset" || value == "set") return std::optional<std::string>();
  return std::optional<std::string>(std::string(value));
}

}  // namespace

Result<std::optional<std::string>> read_locale_at_ref_with(const process::Process& process,
                                                           const std::string& repo,
                                                           const std::string& locales_dir,
                                                           const std::string& file_path,
                                                           const std::string& ref) {
  auto path = validate_locale_relative_path(file_path, locales_dir);
  if (!path) return unexpected(std::move(path).error());
  const std::string object = ref + ":" + *path;
  if (!ref_names::is_revision_operand(ref)) return unexpected(ref_names::ref_not_found());
  // The working tree holds files as checkout's filters (Git LFS's among them) wrote them, so
  // the other side is read through them too; the stored text may be just a pointer. cat-file
  // takes no output options; show would take "--output=…".
  auto out = git_runner::run_git(process, repo, {"cat-file", "--filters", "--end-of-options", object});
  if (!out) return unexpected(std::move(out).error());
  if (out->code != 0 && contains_any(out->stderr_text, {"exists on disk, but not in", "does not exist"})) {
    return std::optional<std::string>();
  }
  // A driver without a smudge (or process) command, or one no configuration defines, passes the
  // blob through, as checkout does: the working tree holds the same bytes.
  if (out->code != 0) {
    auto filter = filter_of(process, repo, *path);
    if (!filter) return unexpected(std::move(filter).error());
    if (*filter) {
      return unexpected(AppError::unexpected("`" + *path + "` is stored through git's `" + **filter +
                                             "` filter, which failed: " + git_runner::failure_reason(out->stderr_text)));
    }
    return unexpected(map_git_show_error(object, out->stderr_text, out->code));
  }
  return std::optional<std::string>(std::move(out->stdout_text));
}

Result<std::string> git_rev_parse(const std::string& repo_path, const std::string& ref_name) {
  return rev_parse_with(process::SystemProcess{}, repo_path, ref_name);
}

Result<std::vector<std::string>> list_locale_files_at_ref(const std::string& repo_path,
                                                          const std::string& ref_name,
                                                          const std::string& locales_dir,
                                                          const std::optional<std::vector<std::string>>& configured) {
  return list_locale_files_at_ref_with(process::SystemProcess{}, repo_path, ref_name, locales_dir,
                                       configured.value_or(std::vector<std::string>{}));
}

Result<std::optional<std::string>> read_locale_at_ref(const std::string& repo_path,
                                                      const std::string& locales_dir,
                                                      const std::string& file_path,
                                                      const std::string& ref_name) {
  return read_locale_at_ref_with(process::SystemProcess{}, repo_path, locales_dir, file_path,
                                 ref_name);
}

}  // namespace tolvane_lib::git_show
