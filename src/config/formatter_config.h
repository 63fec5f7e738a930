#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "core/app_error.h"

namespace tolvane_lib::formatter_config {

/// One formatter configuration file found for a project.
struct FormatterConfigFile {
  std::string path;      ///< relative to the repository root, "/"-separated
  std::string contents;  ///< the whole file

  bool operator==(const FormatterConfigFile&) const = default;
};

void to_json(nlohmann::ordered_json& j, const FormatterConfigFile& file);

/// The file names tried in each folder, in order.
inline constexpr const char* kFileNames[] = {"biome.jsonc", "biome.json", ".prettierrc",
                                              ".prettierrc.json", "package.json"};

/// The lookup's file reading. Abstract so tests need no disk; the real one is RealConfigFs.
class ConfigFs {
 public:
  virtual ~ConfigFs() = default;
  /// The whole file as UTF-8 text, or the system's error text.
  virtual Expected<std::string, std::string> read_to_string(const std::filesystem::path& path) = 0;
  /// The folder `relative` (no ".." parts) of `repo` to look in, or nothing when it is missing
  /// or links take it out of the repository.
  virtual std::optional<std::filesystem::path> folder(const std::string& repo, const std::string& relative) = 0;
};

/// Reads regular files only (no links, no FIFOs), up to a size cap, as UTF-8, in folders that
/// resolve inside the repository.
class RealConfigFs : public ConfigFs {
 public:
  Expected<std::string, std::string> read_to_string(const std::filesystem::path& path) override;
  std::optional<std::filesystem::path> folder(const std::string& repo, const std::string& relative) override;
};

/// The formatter files that apply to `locales_dir`, nearest folder first, up to the root;
/// `io` when `locales_dir` is absolute or has a ".." part. A folder that links take out of
/// the repository is passed over like one without formatter files.
Result<std::vector<FormatterConfigFile>> read_formatter_configs_with(ConfigFs& fs,
                                                                    const std::string& repo_path,
                                                                    const std::string& locales_dir);

/// The `read_formatter_configs` command: read_formatter_configs_with over RealConfigFs.
Result<std::vector<FormatterConfigFile>> read_formatter_configs(const std::string& repo_path,
                                                               const std::string& locales_dir);

}  // namespace tolvane_lib::formatter_config
