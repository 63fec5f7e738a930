#pragma once

#include <string>

#include "shell/context.h"
#include "shell/plugin.h"

namespace tolvane_lib::shell {

/// The "app" plugin: the application's `name`, `version`, `identifier`, `bundle_type` (null:
/// the program is not installed from a bundle format the shell knows) and `shell_version`,
/// all from the context. Application-level listeners have no counterpart here.
class AppPlugin : public Plugin {
 public:
  explicit AppPlugin(const AppContext& context) : package_(context.package), identifier_(context.identifier) {}
  std::string name() const override { return "app"; }
  void handle(const std::string& command, const nlohmann::json& args, ReplyHandle reply) override;

 private:
  PackageInfo package_;
  std::string identifier_;
};

/// A plugin whose every command answers "<plugin>.<command> is not supported on this
/// platform" (menus, tray, images).
class UnsupportedPlugin : public Plugin {
 public:
  explicit UnsupportedPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  void handle(const std::string& command, const nlohmann::json& args, ReplyHandle reply) override;

 private:
  std::string name_;
};

/// The failure "<plugin>.<command> is not supported on this platform".
Reply not_supported(const std::string& plugin, const std::string& command);

}  // namespace tolvane_lib::shell
