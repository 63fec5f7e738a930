#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/process.h"
#include "support/temp_dir.h"

namespace tolvane_tests {

/// Real git repositories in a temporary folder, with a bare repository as `origin`, under an
/// isolated global configuration (a name and e-mail, branch "main", local file transport
/// allowed for submodules) and fixed author and committer dates. The settings are put into
/// the test process's environment, which SystemProcess hands to every child, and restored
/// when the fixture goes away. git@github.com:<owner>/<name>.git resolves, through a fake ssh,
/// to the bare repository root()/<owner>/<name>.git. Nothing here reaches the network.
class GitFixture {
 public:
  /// The dates every commit made under the fixture carries.
  static constexpr const char* kDate = "2024-01-02T03:04:05+00:00";

  GitFixture();

  /// The folder holding every repository of this fixture.
  const std::filesystem::path& root() const { return dir_.path(); }
  /// The file git reads as the global configuration.
  std::filesystem::path global_config() const { return root() / "gitconfig"; }

  /// Runs `git -C repo args…`; on a non-zero exit the test fails with git's stderr. Stdout.
  std::string git(const std::filesystem::path& repo, const std::vector<std::string>& args);
  /// Runs `git -C repo args…` and hands back whatever happened.
  tolvane_lib::process::RunResult try_git(const std::filesystem::path& repo,
                                          const std::vector<std::string>& args);

  /// A bare repository `<name>.git` under root() whose HEAD names "main".
  std::filesystem::path make_origin(const std::string& name);
  /// A working repository `name` on "main" with one commit (README.md), its `origin` a new
  /// bare repository `<name>.git` that already holds that commit.
  std::filesystem::path make_repo(const std::string& name);
  /// A clone of `origin` in the folder `name` under root().
  std::filesystem::path clone(const std::filesystem::path& origin, const std::string& name);

  /// Writes `text` to the file `relative` of the working tree `repo`.
  void write(const std::filesystem::path& repo, const std::string& relative,
             const std::string& text);
  /// Stages everything in `repo` and commits it with `message`.
  void commit_all(const std::filesystem::path& repo, const std::string& message);

  /// The commit `ref` names in `repo`, without the line break.
  std::string rev(const std::filesystem::path& repo, const std::string& ref);

  /// Branch names an origin can hold that git would read as an option (one of them runs a
  /// command that creates a file PWNED) or as HEAD.
  static const std::vector<std::string>& hostile_branch_names();
  /// Points every hostile branch name of `origin` at its main branch.
  void add_hostile_branches(const std::filesystem::path& origin);
  /// True when a file PWNED exists in any of `folders` or the test's current folder.
  static bool pwned(const std::vector<std::filesystem::path>& folders);

  /// Rewrites the global configuration without an author identity and with automatic
  /// identity detection off, so git has no one to credit for a commit.
  void remove_identity();

 private:
  void write_global_config(bool with_identity);

  TempDir dir_{"tolvane-git"};
  ScopedEnv env_;
  tolvane_lib::process::SystemProcess process_;
};

}  // namespace tolvane_tests
