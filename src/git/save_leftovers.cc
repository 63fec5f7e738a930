/*
 * Asks git which locale files differ from HEAD and how many commits are not yet pushed, and
 * deletes chosen new locale files. locale_changes_with runs git status, hands the output to
 * parse_status and, when a branch yields no ahead count, turns to git rev-list.
 * remove_new_locale_files_with starts from a fresh locale_changes_with result, then unstages
 * before it deletes. folder_parts supplies both the pathspec sent to git and the prefix checked on
 * the returned paths, so the two agree on the folder.
 */
#include "git/save_leftovers.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "base/ascii.h"
#include "config/languages.h"
#include "git/git_runner.h"

namespace tolvane_lib::save_leftovers {

void to_json(nlohmann::ordered_json& j, const LocaleChanges& changes) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const ChangedLocaleFile& file : changes.files) {
    files.push_back(nlohmann::ordered_json{{"path", file.path}, {"inHead", file.in_head}});
  }
  j = nlohmann::ordered_json{{"files", std::move(files)}, {"unpushedCount", changes.unpushed_count}};
}

namespace {

// Used in the error text for a failed status call; the arguments that run are listed apart in
// locale_changes_with, so a changed option has to be changed in both places.
constexpr std::string_view kStatusLine =
    "git status --porcelain=v2 --branch -z --untracked-files=all --no-renames";

// The folder's parts with "", "." and ".." worked out by text, as git reads a pathspec.
std::vector<std::string> folder_parts(std::string_view folder) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= folder.size()) {
    size_t end = folder.find('/', start);
    if (end == std::string_view::npos) end = folder.size();
    std::string_view part = folder.substr(start, end - start);
    if (part == "..") {
      // A ".." cancels the part before it, but one with nothing to cancel is kept: "x/../loc"
      // gives {"loc"}, while "../loc" stays {"..", "loc"}.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else {
        parts.emplace_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return parts;
}

std::string pathspec_of(std::string_view folder) {
  std::string joined;
  for (const std::string& part : folder_parts(folder)) {
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  // If no part is left, "." names the folder git runs in, as git refuses an empty pathspec.
  return joined.empty() ? "." : joined;
}

// "<folder>/<language>/<namespace>.json", the layout the locale reader reads.
bool is_locale_file(std::string_view path, const std::vector<std::string>& folder) {
  size_t pos = 0;
  for (const std::string& part : folder) {
    // Each part is compared together with its slash, so folder "loc" does not match
    // "locale/de/a.json". The second substr runs after the first comparison matched, so its start
    // lies within the path and it cannot throw.
    if (path.substr(pos, part.size()) != part || path.substr(pos + part.size(), 1) != "/") return false;
    pos += part.size() + 1;
  }
  return languages::is_locale_file_path(path.substr(pos));
}

// The part of `record` after its `count`-th space: the path of a status record.
std::optional<std::string_view> after_spaces(std::string_view record, int count) {
  size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    pos = record.find(' ', pos);
    if (pos == std::string_view::npos) return std::nullopt;
    ++pos;
  }
  return record.substr(pos);
}

// The index counts from 0, and the result is empty when the record has too few fields: in "#
// branch.ab +3 -1" index 2 is "+3".
std::string_view field(std::string_view record, int index) {
  auto rest = after_spaces(record, index);
  if (!rest) return {};
  return rest->substr(0, rest->find(' '));
}

}  // namespace

ParsedStatus parse_status(std::string_view text, std::string_view locales_dir) {
  const std::vector<std::string> folder = folder_parts(locales_dir);
  ParsedStatus parsed;
  bool has_upstream = false;
  uint32_t ahead = 0;
  size_t pos = 0;
  auto next_field = [&]() -> std::optional<std::string_view> {
    if (pos >= text.size()) return std::nullopt;
    size_t end = text.find('\0', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view out = text.substr(pos, end - pos);
    // Steps past the NUL. Text without a final NUL still yields its last record.
    pos = end + 1;
    return out;
  };
  auto add = [&](std::string_view path, bool in_head) {
    if (is_locale_file(path, folder)) parsed.changes.files.push_back({std::string(path), in_head});
  };
  while (auto next = next_field()) {
    std::string_view record = *next;
    if (record.empty()) continue;
    if (record.starts_with("# branch.head ")) {
      parsed.detached_or_unborn |= ascii::trim(record.substr(14)) == "(detached)";
    } else if (record.starts_with("# branch.oid ")) {
      parsed.detached_or_unborn |= ascii::trim(record.substr(13)) == "(initial)";
    } else if (record.starts_with("# branch.upstream ")) {
      has_upstream = true;
    } else if (record.starts_with("# branch.ab +")) {
      // substr(1) drops the plus sign, which from_chars does not accept; the matched prefix
      // guarantees that it is there.
      std::string_view count = field(record, 2).substr(1);
      parsed.has_ahead = std::from_chars(count.data(), count.data() + count.size(), ahead).ec == std::errc{};
    } else if (record[0] == '1' || record[0] == '2') {
      // "1 XY sub mH mI mW hH hI path"; a submodule is no locale file.
      auto path = after_spaces(record, record[0] == '1' ? 8 : 9);
      // Field 3 is the file's mode in HEAD; 000000 means HEAD has no such file, as for a newly
      // staged one.
      if (path && !field(record, 2).starts_with('S')) add(*path, field(record, 3) != "000000");
      // A rename record's original path follows as a separate NUL-terminated field and must be
      // consumed here, or the loop would take it for a record of its own.
      if (record[0] == '2') next_field();
    } else if (record[0] == 'u') {
      // Conflicted paths are reported as in HEAD without a look at their modes, which keeps
      // remove_new_locale_files_with from touching them.
      if (auto path = after_spaces(record, 10)) add(*path, true);
    } else if (record.starts_with("? ")) {
      add(record.substr(2), false);
    }
  }
  parsed.has_ahead = parsed.has_ahead && has_upstream;
  if (parsed.has_ahead) parsed.changes.unpushed_count = ahead;
  return parsed;
}

Result<LocaleChanges> locale_changes_with(const process::Process& process,
                                          const std::string& repo_path,
                                          const std::string& locales_dir) {
  // With --literal-pathspecs, characters such as "*" or "[" in the folder name match themselves
  // instead of working as patterns.
  auto status = git_runner::run_git(process, repo_path,
                                    {"--literal-pathspecs", "status", "--porcelain=v2", "--branch",
                                     "-z", "--untracked-files=all", "--no-renames", "--",
                                     pathspec_of(locales_dir)});
  if (!status) return unexpected(std::move(status).error());
  if (status->code != 0) {
    return unexpected(git_runner::trimmed_process_failure(std::string(kStatusLine), *status));
  }
  ParsedStatus parsed = parse_status(status->stdout_text, locales_dir);
  // On an unborn branch HEAD names no commit, so rev-list would have nothing to count from; a
  // detached HEAD is left at 0 too.
  if (!parsed.has_ahead && !parsed.detached_or_unborn) {
    // No upstream (a branch never pushed, or one whose upstream is gone): what origin has
    // nowhere is what a push would bring.
    auto count = git_runner::run_git(process, repo_path,
                                     {"rev-list", "--count", "HEAD", "--not", "--remotes=origin"});
    if (!count) return unexpected(std::move(count).error());
    std::string_view digits = ascii::trim(count->stdout_text);
    uint32_t value = 0;
    // A count that fails or cannot be parsed is not reported as an error; unpushed_count then
    // stays 0.
    if (count->code == 0 &&
        std::from_chars(digits.data(), digits.data() + digits.size(), value).ec == std::errc{}) {
      parsed.changes.unpushed_count = value;
    }
  }
  return std::move(parsed.changes);
}

Result<Unit> remove_new_locale_files_with(const process::Process& process,
                                          const std::string& repo_path,
                                          const std::string& locales_dir,
                                          const std::vector<std::string>& paths) {
  auto changes = locale_changes_with(process, repo_path, locales_dir);
  if (!changes) return unexpected(std::move(changes).error());
  std::vector<std::string> doomed;
  for (const ChangedLocaleFile& file : changes->files) {
    // A path qualifies if git reports it right now as a changed locale file absent from HEAD. It
    // is compared as exact text, so callers must spell paths as git does.
    if (!file.in_head && std::find(paths.begin(), paths.end(), file.path) != paths.end()) {
      doomed.push_back(file.path);
    }
  }
  // Needed before the commands below: git clean without a path would delete untracked files
  // throughout the folder it runs in.
  if (doomed.empty()) return Unit{};
  // Has to come before git clean, which leaves files in the index alone. --ignore-unmatch lets
  // files that were never staged pass without an error.
  std::vector<std::string> unstage = {"--literal-pathspecs", "rm", "--cached", "--quiet",
                                      "--ignore-unmatch", "--"};
  unstage.insert(unstage.end(), doomed.begin(), doomed.end());
  auto unstaged = git_runner::run_git(process, repo_path, unstage);
  if (!unstaged) return unexpected(std::move(unstaged).error());
  if (unstaged->code != 0) return unexpected(git_runner::trimmed_process_failure("git rm --cached", *unstaged));
  std::vector<std::string> clean = {"--literal-pathspecs", "clean", "--force", "--quiet", "--"};
  clean.insert(clean.end(), doomed.begin(), doomed.end());
  auto cleaned = git_runner::run_git(process, repo_path, clean);
  if (!cleaned) return unexpected(std::move(cleaned).error());
  if (cleaned->code != 0) return unexpected(git_runner::trimmed_process_failure("git clean", *cleaned));
  return Unit{};
}

Result<LocaleChanges> git_locale_changes(const std::string& repo_path,
                                         const std::string& locales_dir) {
  return locale_changes_with(process::SystemProcess(std::nullopt), repo_path, locales_dir);
}

Result<Unit> remove_new_locale_files(const std::string& repo_path, const std::string& locales_dir,
                                     const std::vector<std::string>& paths) {
  return remove_new_locale_files_with(process::SystemProcess(std::nullopt), repo_path, locales_dir,
                                      paths);
}

}  // namespace tolvane_lib::save_leftovers
