#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "base/os_error.h"

namespace tolvane_lib {

/// One validation finding in a translations configuration.
struct ConfigIssue {
  std::string path;
  std::string message;
  std::optional<std::string> expected;
  std::optional<std::string> received;

  bool operator==(const ConfigIssue&) const = default;
};

/// The one error type of every command: a kind and that kind's facts, never user wording.
class AppError {
 public:
  struct EnvironmentMissing {
    std::string tool;
    bool operator==(const EnvironmentMissing&) const = default;
  };
  struct NotAGitRepo {
    std::string path;
    bool operator==(const NotAGitRepo&) const = default;
  };
  struct LocalConfigMissing {
    std::string repo_path;
    bool operator==(const LocalConfigMissing&) const = default;
  };
  struct ConfigInvalid {
    std::vector<ConfigIssue> issues;
    bool operator==(const ConfigInvalid&) const = default;
  };
  struct ConfigAlreadyExists {
    std::string path;
    bool operator==(const ConfigAlreadyExists&) const = default;
  };
  struct Io {
    std::string path;
    std::string message;
    bool operator==(const Io&) const = default;
  };
  struct Process {
    std::string command;
    std::optional<int> exit_code;
    std::string stderr_summary;
    bool operator==(const Process&) const = default;
  };
  // `stderr` is a macro in <cstdio>, hence the member names below.
  struct GitFetch {
    std::string stderr_text;
    bool operator==(const GitFetch&) const = default;
  };
  struct GitIdentityMissing {
    bool operator==(const GitIdentityMissing&) const = default;
  };
  struct Unexpected {
    std::string message;
    bool operator==(const Unexpected&) const = default;
  };
  struct GhCli {
    std::string stderr_text;
    bool operator==(const GhCli&) const = default;
  };
  struct CloneAlreadyExists {
    std::string owner;
    std::string name;
    bool operator==(const CloneAlreadyExists&) const = default;
  };

  /// The kinds in their declared order; the value equals the variant index.
  enum class Kind {
    EnvironmentMissing,
    NotAGitRepo,
    LocalConfigMissing,
    ConfigInvalid,
    ConfigAlreadyExists,
    Io,
    Process,
    GitFetch,
    GitIdentityMissing,
    Unexpected,
    GhCli,
    CloneAlreadyExists,
  };

  using Detail = std::variant<EnvironmentMissing, NotAGitRepo, LocalConfigMissing, ConfigInvalid,
                              ConfigAlreadyExists, Io, Process, GitFetch, GitIdentityMissing,
                              Unexpected, GhCli, CloneAlreadyExists>;

  template <class K>
    requires std::is_constructible_v<Detail, K&&> && (!std::is_same_v<std::decay_t<K>, AppError>)
  AppError(K&& detail) : detail_(std::forward<K>(detail)) {}

  static AppError environment_missing(std::string tool) { return EnvironmentMissing{std::move(tool)}; }
  static AppError not_a_git_repo(std::string path) { return NotAGitRepo{std::move(path)}; }
  static AppError local_config_missing(std::string repo_path) {
    return LocalConfigMissing{std::move(repo_path)};
  }
  static AppError config_invalid(std::vector<ConfigIssue> issues) {
    return ConfigInvalid{std::move(issues)};
  }
  static AppError config_already_exists(std::string path) {
    return ConfigAlreadyExists{std::move(path)};
  }
  static AppError io(std::string path, std::string message) {
    return Io{std::move(path), std::move(message)};
  }
  /// `io` with the system's text for `error`: a child that could not be started, a folder
  /// that could not be entered.
  static AppError io(std::string path, const std::error_code& error) {
    return Io{std::move(path), os_error_text(error)};
  }
  static AppError process(std::string command, std::optional<int> exit_code,
                          std::string stderr_summary) {
    return Process{std::move(command), exit_code, std::move(stderr_summary)};
  }
  static AppError git_fetch(std::string stderr_text) { return GitFetch{std::move(stderr_text)}; }
  static AppError git_identity_missing() { return GitIdentityMissing{}; }
  static AppError unexpected(std::string message) { return Unexpected{std::move(message)}; }
  static AppError gh_cli(std::string stderr_text) { return GhCli{std::move(stderr_text)}; }
  static AppError clone_already_exists(std::string owner, std::string name) {
    return CloneAlreadyExists{std::move(owner), std::move(name)};
  }

  Kind kind() const { return static_cast<Kind>(detail_.index()); }
  const Detail& detail() const { return detail_; }
  /// The kind's members, or nullptr when this error is of another kind.
  template <class K>
  const K* as() const {
    return std::get_if<K>(&detail_);
  }

  bool operator==(const AppError&) const = default;

 private:
  Detail detail_;
};

/// The snake_case text of a kind, as the "kind" member carries it.
std::string_view kind_name(AppError::Kind kind);

template <class T>
using Result = Expected<T, AppError>;

/// The issue as a JSON object; absent `expected`/`received` are null.
nlohmann::json to_json(const ConfigIssue& issue);

/// The error as a JSON object with members sorted by name, every member present.
nlohmann::json to_json(const AppError& error);

/// The compact JSON text handed to the shell as a failed command's error value (bytes that are
/// not UTF-8 become U+FFFD); if writing fails, a JSON string holding the writer's error text.
std::string into_ipc_error(AppError error);

}  // namespace tolvane_lib
