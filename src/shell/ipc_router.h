#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/reply.h"
#include "shell/permissions.h"
#include "shell/plugin.h"

namespace tolvane_lib::shell {

/// Sends each call from the page to the program's command handler or, for "plugin:" names,
/// to the registered plugin after the permission check. Main thread only.
class IpcRouter {
 public:
  /// Handles one of the program's own calls; answers through the reply exactly once.
  using CommandHandler = std::function<void(const std::string& name, nlohmann::json args, ReplyHandle reply)>;
  /// Sees every call's arguments before it is routed (the shell registers channel ids here).
  using ArgsObserver = std::function<void(const nlohmann::json& args)>;

  IpcRouter(const PermissionTable& permissions, CommandHandler commands, ArgsObserver observer = {});

  /// Registers `plugin` under its name, replacing one of the same name.
  void add_plugin(std::shared_ptr<Plugin> plugin);
  bool has_plugin(const std::string& name) const { return plugins_.count(name) > 0; }

  /// Handles one message from the page: the JSON text {"cmd": name, "args": object}.
  void handle_message(std::string_view message, ReplyHandle reply);
  /// Routes one call whose message is already parsed.
  void call(const std::string& name, nlohmann::json args, ReplyHandle reply);

 private:
  const PermissionTable& permissions_;
  CommandHandler commands_;
  ArgsObserver observer_;
  std::map<std::string, std::shared_ptr<Plugin>> plugins_;
};

/// A failure reply carrying `text` as a JSON string.
Reply text_failure(std::string_view text);
/// A success reply carrying `value` as compact JSON; invalid UTF-8 in its strings becomes U+FFFD.
Reply json_success(const nlohmann::json& value);

}  // namespace tolvane_lib::shell
