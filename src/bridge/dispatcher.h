#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/runtime.h"
#include "bridge/reply.h"
#include "bridge/rows.h"
#include "core/app_handle.h"

namespace tolvane_lib::commands {

/// Matches incoming calls against a command table and starts them.
class Dispatcher {
 public:
  Dispatcher(std::vector<CommandSpec> table, runtime::Runtime& rt, AppHandle* app);

  /// Main thread. False when no command has this name (whole, case-sensitive): the shell then
  /// fails the call with not_found_reply(name). Otherwise `reply` is answered exactly once.
  bool dispatch(const std::string& name, nlohmann::json args, ReplyHandle reply);
  /// As dispatch, for a call over the bulk path: the same row, arguments, gate and errors; a
  /// result with a frame form is answered framed.
  bool dispatch_bulk(const std::string& name, nlohmann::json args, ReplyHandle reply);

 private:
  bool start(const std::string& name, nlohmann::json args, ReplyHandle reply, bool bulk);

  std::shared_ptr<const std::vector<CommandSpec>> table_;
  runtime::Handle rt_;
  AppHandle* app_;
};

/// The JSON string "Command {name} not found".
std::string not_found_reply(const std::string& name);

}  // namespace tolvane_lib::commands
