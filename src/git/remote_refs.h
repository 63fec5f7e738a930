#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvane_lib::branches {

/// A ref and the object id it names.
struct RefTip {
  std::string ref;  ///< full name, "refs/remotes/origin/main"
  std::string tip;  ///< object id, lower-case hex

  bool operator==(const RefTip&) const = default;
};

/// The git folder of `repo` when its remote-tracking refs can be read from its files as git
/// reads them: "<repo>/.git" is a folder of its own (not a linked worktree's pointer, no
/// reftable), and its HEAD names no remote-tracking ref. None otherwise.
std::optional<std::filesystem::path> plain_git_folder(const std::filesystem::path& repo);

/// The refs under refs/remotes/ of `git_folder` as `git for-each-ref refs/remotes` lists them:
/// loose files over the packed-refs file's lines, sorted by name byte for byte, lock and hidden
/// files skipped. A remote's symbolic HEAD ("refs/remotes/<remote>/HEAD", which the branch list
/// leaves out anyway) is left out. None as soon as anything is not plain, so that git lists them
/// instead: another kind of file, a name git refuses, content that is not one SHA-1 id in lower
/// case, another symbolic ref, a packed line it cannot read.
std::optional<std::vector<RefTip>> read_remote_refs(const std::filesystem::path& git_folder);

}  // namespace tolvane_lib::branches
