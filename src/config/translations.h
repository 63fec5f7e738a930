#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "base/expected.h"
#include "core/app_error.h"

namespace tolvane_lib::translations {

inline constexpr const char* kConfigFileName = ".translations.json";

/// Reads a whole file as UTF-8 text; the system's error text on failure.
using ReadFile = std::function<Expected<std::string, std::string>(const std::filesystem::path&)>;

/// Whether something (a link included) is at the path; the system's error text when that
/// cannot be established.
using Exists = std::function<Expected<bool, std::string>(const std::filesystem::path&)>;

struct WriteFailure {
  bool already_exists = false;  ///< true when `overwrite` was false and the file appeared
  std::string message;
};

/// Writes the whole file: without `overwrite` only by creating it anew; with `overwrite` only
/// by replacing a regular file (or creating it). Never writes through a symbolic link.
using WriteFile = std::function<Expected<Unit, WriteFailure>(
    const std::filesystem::path&, const std::string& contents, bool overwrite)>;

/// The repository's configuration file path: the repository path as passed plus the file name.
std::filesystem::path config_file_path(const std::string& repo_path);

/// The text of the repository's `.translations.json`; `io` with the file's path on any failure.
Result<std::string> read_translations_config_with(const std::string& repo_path, const ReadFile& read);

/// Writes `contents` to the repository's `.translations.json` and returns its path;
/// `config_already_exists` when the file is there and `overwrite` is false.
Result<std::string> write_translations_config_with(const std::string& repo_path,
                                                   const std::string& contents, bool overwrite,
                                                   const Exists& exists, const WriteFile& write);

/// The `read_translations_config` command: read_translations_config_with over the real file system.
Result<std::string> read_translations_config(const std::string& repo_path);

/// The `write_translations_config` command: write_translations_config_with over the real file
/// system.
Result<std::string> write_translations_config(const std::string& repo_path,
                                              const std::string& contents, bool overwrite);

/// The real file system's seams.
Expected<std::string, std::string> read_config_file(const std::filesystem::path& path);
Expected<bool, std::string> path_exists(const std::filesystem::path& path);
Expected<Unit, WriteFailure> write_config_file(const std::filesystem::path& path,
                                               const std::string& contents, bool overwrite);

}  // namespace tolvane_lib::translations
