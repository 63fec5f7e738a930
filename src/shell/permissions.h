#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace tolvane_lib::shell {

/// A call name of the form "plugin:<plugin>|<command>", split.
struct PluginCall {
  std::string plugin;
  std::string command;
  bool operator==(const PluginCall&) const = default;
};

/// The plugin and command of a "plugin:" call name; nullopt for any other name, including a
/// "plugin:" name without "|".
std::optional<PluginCall> parse_plugin_call(std::string_view name);

/// Which plugin commands a window may call. Nothing is denied explicitly and nothing is scoped:
/// a command is allowed exactly when it is listed.
class PermissionTable {
 public:
  explicit PermissionTable(std::map<std::string, std::set<std::string>> granted)
      : granted_(std::move(granted)) {}

  /// The grants of the window "main".
  static const PermissionTable& main_window();

  bool allows(const PluginCall& call) const;
  const std::map<std::string, std::set<std::string>>& granted() const { return granted_; }

 private:
  std::map<std::string, std::set<std::string>> granted_;
};

/// The call goes to the program's own command dispatcher (no permission needed).
struct OwnCommand {};
/// The call goes to a plugin: the permission table grants it.
struct GrantedPluginCall {
  PluginCall call;
};
/// The call is refused; `message` is the plain text the interface receives.
struct RefusedCall {
  std::string message;
};
using CallRoute = std::variant<OwnCommand, GrantedPluginCall, RefusedCall>;

/// Where a call named `name` goes under `permissions`.
CallRoute route_call(std::string_view name, const PermissionTable& permissions);

}  // namespace tolvane_lib::shell
