#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "bridge/reply.h"

namespace tolvane_lib::shell {

/// One plugin of the window shell. Calls named "plugin:<name>|<command>" are answered by the
/// plugin called <name> after the permission check; they never reach the dispatcher.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  /// Runs `command` on the main thread; `reply` is called exactly once, on any thread.
  virtual void handle(const std::string& command, const nlohmann::json& args, ReplyHandle reply) = 0;
};

}  // namespace tolvane_lib::shell
