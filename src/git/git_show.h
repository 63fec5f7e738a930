#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "core/app_error.h"

namespace tolvane_lib::git_show {

/// The error of a failed ref lookup: "not a git repository" when git says so, else "ref not
/// found".
AppError map_rev_parse_error(std::string_view stderr_text);

/// The error of a failed tree listing at `ref`: "ref not found" for an unknown revision, else
/// `process` "git ls-tree <ref>" with the exit code and the first line.
AppError map_ls_tree_error(std::string_view ref, std::string_view stderr_text, int exit_code);

/// The error of a failed read of `object` ("<ref>:<path>"): "not a git repository", "ref not
/// found" for an unknown revision, else `process` "git show <object>" with the exit code and
/// the first line.
AppError map_git_show_error(std::string_view object, std::string_view stderr_text, int exit_code);

/// A locale file in the tree of a revision, split as the working tree's reader names its files.
struct ListedLocaleFile {
  std::string language;        ///< language folder name
  std::string namespace_name;  ///< file name without ".json"
  std::string path;            ///< relative to the repository root, "/"-separated

  bool operator==(const ListedLocaleFile&) const = default;
};

/// Writes the record as {language, namespace, path}, in that order.
void to_json(nlohmann::ordered_json& j, const ListedLocaleFile& file);

/// The parts of `path` when it is `prefix` followed by a file the working tree's reader takes
/// (languages::split_locale_file_path with the `configured` language names).
std::optional<ListedLocaleFile> locale_file_under_prefix(std::string_view path, std::string_view prefix,
                                                         const std::vector<std::string>& configured = {});

/// True when `path` is `prefix` followed by a file the working tree's reader takes:
/// languages::is_locale_file_path with the `configured` language names.
bool is_locale_file_under_prefix(std::string_view path, std::string_view prefix,
                                 const std::vector<std::string>& configured = {});

/// `file_path` with "." and ".." resolved, joined with "/", when it is relative, stays inside
/// the repository and lies below `locales_dir`; otherwise `io` {file_path, why}.
Result<std::string> validate_locale_relative_path(std::string_view file_path,
                                                  std::string_view locales_dir);

/// The full commit id `ref` names; "ref not found" when it names no commit or could be read
/// as an option.
Result<std::string> rev_parse_with(const process::Process& process, const std::string& repo,
                                   const std::string& ref);

/// The locale files ("<dir>/<language>/<name>.json") of `locales_dir` in the tree of `ref`,
/// language folders as locale_file_under_prefix takes and splits them with `configured`, in
/// git's order. An absolute folder fails with `io` before git runs.
Result<std::vector<ListedLocaleFile>> list_locale_files_at_ref_with(const process::Process& process,
                                                               const std::string& repo,
                                                               const std::string& ref,
                                                               const std::string& locales_dir,
                                                               const std::vector<std::string>& configured = {});

/// The text of locale file `file_path` at `ref` (invalid UTF-8 replaced), or none when the
/// file is absent there. The path is checked with validate_locale_relative_path first.
Result<std::optional<std::string>> read_locale_at_ref_with(const process::Process& process,
                                                           const std::string& repo,
                                                           const std::string& locales_dir,
                                                           const std::string& file_path,
                                                           const std::string& ref);

/// The texts of `file_paths` at `ref`, in their order, each as read_locale_at_ref_with gives it
/// (none when absent there), read with two git runs whatever their number and attributes (eol
/// conversion, ident, working-tree-encoding, filter drivers) or bytes: one tree listing and one
/// batched read whose objects are framed by a random text in git's headers, not by their sizes.
/// A path the batch's input lines cannot carry (a line feed, a trailing carriage return, leading
/// blanks) is read on its own. When the batch stops early, the files where it stopped are read
/// alone for the reason. The first path that fails the check of validate_locale_relative_path fails
/// the whole read before git runs.
Result<std::vector<std::optional<std::string>>> read_locales_at_ref_with(
    const process::Process& process, const std::string& repo, const std::string& locales_dir,
    const std::vector<std::string>& file_paths, const std::string& ref);

/// The command bodies: the functions above over a SystemProcess without a base search path.
Result<std::string> git_rev_parse(const std::string& repo_path, const std::string& ref_name);
Result<std::vector<ListedLocaleFile>> list_locale_files_at_ref(
    const std::string& repo_path, const std::string& ref_name, const std::string& locales_dir,
    const std::optional<std::vector<std::string>>& configured = std::nullopt);
Result<std::optional<std::string>> read_locale_at_ref(const std::string& repo_path,
                                                      const std::string& locales_dir,
                                                      const std::string& file_path,
                                                      const std::string& ref_name);

/// The texts of read_locales_at_ref, in the order asked; none for a file absent at the revision.
/// As JSON, an array of texts and nulls; over the bulk path, a frame (base/frame.h) whose items
/// are {"contents": a text, or null}, so large texts travel without escaping.
struct LocaleTextsAtRef : std::vector<std::optional<std::string>> {
  using std::vector<std::optional<std::string>>::vector;
  explicit LocaleTextsAtRef(std::vector<std::optional<std::string>> texts)
      : std::vector<std::optional<std::string>>(std::move(texts)) {}
};
void to_json(nlohmann::ordered_json& j, const LocaleTextsAtRef& texts);
std::string to_frame(const LocaleTextsAtRef& texts);

Result<LocaleTextsAtRef> read_locales_at_ref(const std::string& repo_path, const std::string& locales_dir,
                                             const std::vector<std::string>& file_paths, const std::string& ref_name);

}  // namespace tolvane_lib::git_show
