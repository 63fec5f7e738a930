#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "base/process.h"
#include "core/app_error.h"

namespace tolvane_lib::save_leftovers {

/// A locale file of a project ("<locales folder>/<language>/<namespace>.json") that differs
/// from HEAD in the working tree or the index.
struct ChangedLocaleFile {
  std::string path;  ///< repository-relative, as git writes it
  bool in_head = false;  ///< HEAD has the file (false: it is new, staged or untracked)
  bool operator==(const ChangedLocaleFile&) const = default;
};

/// What the working tree holds for a save that HEAD and origin do not: the changed locale
/// files of one project and the commits not yet pushed.
struct LocaleChanges {
  std::vector<ChangedLocaleFile> files;  ///< in git's order
  /// Commits on HEAD that its upstream lacks or, without an upstream, that no branch of
  /// origin has; 0 on a detached HEAD.
  uint32_t unpushed_count = 0;
  bool operator==(const LocaleChanges&) const = default;
};

/// {files: [{path, inHead}], unpushedCount}.
void to_json(nlohmann::ordered_json& j, const LocaleChanges& changes);

/// The locale changes below `locales_dir` in `git status --porcelain=v2 --branch -z
/// --untracked-files=all --no-renames` output, with the ahead count of the upstream when
/// git gives one; `has_ahead` tells whether it did (no upstream, or an upstream that is gone).
struct ParsedStatus {
  LocaleChanges changes;
  bool detached_or_unborn = false;
  bool has_ahead = false;
};
ParsedStatus parse_status(std::string_view text, std::string_view locales_dir);

/// Asks git what a save must still commit or push for the project whose locale files lie
/// under `locales_dir`.
Result<LocaleChanges> locale_changes_with(const process::Process& process,
                                          const std::string& repo_path,
                                          const std::string& locales_dir);

/// Takes the given locale files that HEAD does not have out of the index and the working
/// tree; any other path (a file HEAD has, one outside the project) is left alone.
Result<Unit> remove_new_locale_files_with(const process::Process& process,
                                          const std::string& repo_path,
                                          const std::string& locales_dir,
                                          const std::vector<std::string>& paths);

/// The command bodies: the functions above over a SystemProcess without a base search path.
Result<LocaleChanges> git_locale_changes(const std::string& repo_path,
                                         const std::string& locales_dir);
Result<Unit> remove_new_locale_files(const std::string& repo_path, const std::string& locales_dir,
                                     const std::vector<std::string>& paths);

}  // namespace tolvane_lib::save_leftovers
