#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tolvane_tests {

/// The fake GitHub client (tests/fixtures/gh/gh) installed as `gh` in a temporary bin folder,
/// answering from a copy of one shipped scenario (tests/fixtures/gh/scenarios/<name>) and
/// logging every call. Put search_path() first on a child's PATH, e.g. as SystemProcess's
/// base path. Its environment variables are restored when this object goes away.
class FakeGh {
 public:
  /// Installs the fake with the answers of `scenario`; an empty name starts with no answers.
  explicit FakeGh(const std::string& scenario = "");

  /// The folder holding the `gh` program.
  const std::filesystem::path& bin_dir() const { return bin_dir_; }
  /// A PATH text that finds the fake first: just bin_dir() (the process layer appends the
  /// usual tool folders).
  std::string search_path() const { return bin_dir_.string(); }

  /// Adds or replaces the answer to a call whose arguments begin with `args`, given after
  /// `delay_seconds`.
  void answer(const std::vector<std::string>& args, const std::string& stdout_text,
              const std::string& stderr_text = "", int code = 0, double delay_seconds = 0);

  /// Answers `gh repo clone <owner_name> <folder>` with a real clone of the bare repository
  /// `origin`, whose `origin` remote then reads git@github.com:<owner_name>.git.
  void answer_clone(const std::string& owner_name, const std::filesystem::path& origin);
  /// As answer_clone, then gh reports each of `progress` on standard error as git does, one
  /// every `pause_seconds`, before it ends.
  void answer_slow_clone(const std::string& owner_name, const std::filesystem::path& origin,
                         const std::vector<std::string>& progress, double pause_seconds);
  /// The process id of the slow clone of `owner_name` once it has cloned, else 0.
  int slow_clone_pid(const std::string& owner_name) const;
  /// Answers `gh repo clone <owner_name> …` with a failure; with `make_folder` the fake first
  /// creates the folder with a file in it, as a clone that fails midway.
  void refuse_clone(const std::string& owner_name, const std::string& stderr_text,
                    bool make_folder = false);

  /// What `gh api graphql` answers to the open pull-request listing, after `delay_seconds`.
  void answer_pr_listing(const std::string& stdout_text, const std::string& stderr_text = "", int code = 0,
                         double delay_seconds = 0);
  /// What it answers to a query for further file pages of pull request `number`.
  void answer_pr_pages(uint32_t number, const std::string& stdout_text, const std::string& stderr_text = "",
                       int code = 0, double delay_seconds = 0);
  /// The graphql listing and pages calls' "start KIND ID TIME" / "end KIND ID TIME" lines, in order.
  std::vector<std::string> graphql_events() const;
  /// The most pages queries that were running at the same moment.
  int most_pages_in_flight() const;

  /// The argument lists of every call so far, oldest first.
  std::vector<std::vector<std::string>> calls() const;

 private:
  TempDir dir_{"tolvane-gh"};
  ScopedEnv env_;
  std::filesystem::path bin_dir_;
  std::filesystem::path answers_;
  std::filesystem::path log_;
  std::filesystem::path events_;

  void write_answer(const std::filesystem::path& dir, const std::string& stdout_text,
                    const std::string& stderr_text, int code, double delay_seconds);
};

/// The folder of the shipped fake gh and its scenarios.
std::filesystem::path gh_fixtures_dir();

}  // namespace tolvane_tests
