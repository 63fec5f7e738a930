#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
#include "shell/plugin.h"

namespace tolvane_lib::shell {

/// Reads one environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

/// The process environment.
EnvLookup process_env();

/// The per-user application data folder: $XDG_DATA_HOME (when absolute) or $HOME/.local/share,
/// followed by the application identifier; an error text when neither gives a folder.
Expected<std::filesystem::path, std::string> app_data_dir_with(const EnvLookup& env);

/// The folder of the log files, as logging writes them; an error text when there is none.
Expected<std::filesystem::path, std::string> app_log_dir_with(const EnvLookup& env);

/// `parts` joined with "/" and normalised ("." removed, ".." applied, repeated "/" collapsed,
/// a trailing "/" kept); "." for an empty result.
std::string join_paths(const std::vector<std::string>& parts);

/// The "path" plugin: `resolve_directory` ({"directory": "AppData" or "AppLog", "path"?: text}) and
/// `join` ({"paths": [text…]}).
class PathPlugin : public Plugin {
 public:
  explicit PathPlugin(EnvLookup env = process_env()) : env_(std::move(env)) {}
  std::string name() const override { return "path"; }
  void handle(const std::string& command, const nlohmann::json& args, ReplyHandle reply) override;

 private:
  EnvLookup env_;
};

}  // namespace tolvane_lib::shell
