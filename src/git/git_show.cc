#include "git/git_show.h"

#include <unordered_map>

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

namespace {

/// The blob id of each path in the tree of `ref` below `locales_dir`.
Result<std::unordered_map<std::string, std::string>> blobs_at_ref(const process::Process& process,
                                                                  const std::string& repo, const std::string& ref,
                                                                  const std::string& locales_dir) {
  auto out = git_runner::run_git(process, repo,
                                 {"ls-tree", "-r", "-z", "--end-of-options", ref, "--", locales_dir});
  if (!out) return unexpected(std::move(out).error());
  if (out->code != 0) return unexpected(map_ls_tree_error(ref, out->stderr_text, out->code));
  // "<mode> <type> <id>\t<path>\0" per entry.
  std::unordered_map<std::string, std::string> blobs;
  std::string_view rest = out->stdout_text;
  while (!rest.empty()) {
    const size_t nul = rest.find('\0');
    std::string_view entry = rest.substr(0, nul);
    rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
    const size_t tab = entry.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view head = entry.substr(0, tab);
    const size_t first = head.find(' ');
    const size_t second = head.find(' ', first == std::string_view::npos ? head.size() : first + 1);
    if (second == std::string_view::npos || head.substr(first + 1, second - first - 1) != "blob") continue;
    blobs.emplace(std::string(entry.substr(tab + 1)), std::string(head.substr(second + 1)));
  }
  return blobs;
}

/// Whether each of `paths` has a filter driver, by one `check-attr --stdin`.
Result<std::vector<bool>> filtered_paths(const process::Process& process, const std::string& repo,
                                         const std::vector<std::string>& paths) {
  std::vector<bool> filtered(paths.size(), false);
  if (paths.empty()) return filtered;
  std::string input;
  for (const auto& path : paths) (input += path) += '\0';
  auto out = git_runner::run_git(process, repo, {"check-attr", "-z", "--stdin", "filter"}, input);
  if (!out) return unexpected(std::move(out).error());
  if (out->code != 0) return unexpected(git_runner::process_failure("git check-attr filter", *out));
  // "<path>\0filter\0<value>\0" per path, in the order given.
  std::vector<std::string_view> fields;
  std::string_view rest = out->stdout_text;
  while (!rest.empty()) {
    const size_t nul = rest.find('\0');
    fields.push_back(rest.substr(0, nul));
    rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    if (3 * i + 2 >= fields.size()) {
      filtered[i] = true;  // unanswered: read on its own, which checks again
      continue;
    }
    const std::string_view value = fields[3 * i + 2];
    filtered[i] = !(value.empty() || value == "unspecified" || value == "unset" || value == "set");
  }
  return filtered;
}

/// The contents `cat-file --batch` gave for `ids` in order; none when the answer does not frame
/// exactly (a replaced byte changed a length, an object was missing).
std::optional<std::vector<std::string>> split_batch(std::string_view out, size_t count) {
  if (out.find("\xEF\xBF\xBD") != std::string_view::npos) return std::nullopt;
  std::vector<std::string> contents;
  contents.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t eol = out.find('\n');
    if (eol == std::string_view::npos) return std::nullopt;
    std::string_view header = out.substr(0, eol);
    const size_t space = header.rfind(' ');
    if (space == std::string_view::npos || !header.substr(0, space).ends_with(" blob")) return std::nullopt;
    size_t size = 0;
    for (char c : header.substr(space + 1)) {
      if (c < '0' || c > '9') return std::nullopt;
      size = size * 10 + static_cast<size_t>(c - '0');
    }
    out.remove_prefix(eol + 1);
    if (out.size() < size + 1 || out[size] != '\n') return std::nullopt;
    contents.emplace_back(out.substr(0, size));
    out.remove_prefix(size + 1);
  }
  if (!out.empty()) return std::nullopt;
  return contents;
}

}  // namespace

Result<std::vector<std::optional<std::string>>> read_locales_at_ref_with(
    const process::Process& process, const std::string& repo, const std::string& locales_dir,
    const std::vector<std::string>& file_paths, const std::string& ref) {
  std::vector<std::string> paths;
  paths.reserve(file_paths.size());
  for (const auto& file_path : file_paths) {
    auto path = validate_locale_relative_path(file_path, locales_dir);
    if (!path) return unexpected(std::move(path).error());
    paths.push_back(std::move(*path));
  }
  if (!ref_names::is_revision_operand(ref)) return unexpected(ref_names::ref_not_found());
  std::vector<std::optional<std::string>> texts(paths.size());
  if (paths.empty()) return texts;

  auto blobs = blobs_at_ref(process, repo, ref, std::string(without_trailing_slashes(locales_dir)));
  if (!blobs) return unexpected(std::move(blobs).error());
  std::vector<size_t> present;
  std::vector<std::string> present_paths;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (blobs->contains(paths[i])) {
      present.push_back(i);
      present_paths.push_back(paths[i]);
    }
  }
  auto filtered = filtered_paths(process, repo, present_paths);
  if (!filtered) return unexpected(std::move(filtered).error());

  std::vector<size_t> batched;
  std::vector<size_t> alone;
  std::string input;
  for (size_t k = 0; k < present.size(); ++k) {
    const std::string& path = paths[present[k]];
    if ((*filtered)[k] || path.find('\n') != std::string::npos) {
      alone.push_back(present[k]);
      continue;
    }
    batched.push_back(present[k]);
    // "<blob> <path>": the path, after the first space, names the file whose conversions apply.
    input += blobs->at(path) + " " + path + "\n";
  }
  if (!batched.empty()) {
    auto out = git_runner::run_git(process, repo, {"cat-file", "--batch", "--filters"}, input);
    if (!out) return unexpected(std::move(out).error());
    auto contents = out->code == 0 ? split_batch(out->stdout_text, batched.size()) : std::nullopt;
    if (contents) {
      for (size_t k = 0; k < batched.size(); ++k) texts[batched[k]] = std::move((*contents)[k]);
    } else {
      alone.insert(alone.end(), batched.begin(), batched.end());
    }
  }
  for (size_t i : alone) {
    auto text = read_locale_at_ref_with(process, repo, locales_dir, paths[i], ref);
    if (!text) return unexpected(std::move(text).error());
    texts[i] = std::move(*text);
  }
  return texts;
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

Result<std::vector<std::optional<std::string>>> read_locales_at_ref(const std::string& repo_path,
                                                                   const std::string& locales_dir,
                                                                   const std::vector<std::string>& file_paths,
                                                                   const std::string& ref_name) {
  return read_locales_at_ref_with(process::SystemProcess{}, repo_path, locales_dir, file_paths, ref_name);
}

}  // namespace tolvane_lib::git_show
