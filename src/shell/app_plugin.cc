/*
 * Answers the commands of one plugin from values copied at construction, and turns down every
 * other command, like each command of an unsupported plugin, with a failure text built in one
 * place.
 */
#include "shell/app_plugin.h"

#include "shell/identity.h"
#include "shell/ipc_router.h"

namespace tolvane_lib::shell {

Reply not_supported(const std::string& plugin, const std::string& command) {
  return text_failure(plugin + "." + command + " is not supported on this platform");
}

void AppPlugin::handle(const std::string& command, const nlohmann::json&, ReplyHandle reply) {
  if (command == "name") return reply(json_success(package_.name));
  if (command == "version") return reply(json_success(package_.version));
  if (command == "identifier") return reply(json_success(identifier_));
  if (command == "bundle_type") return reply(json_success(nullptr));
  if (command == "shell_version") return reply(json_success(kShellVersion));
  // Reached only when no name above matched, since each match returns, so each call replies
  // exactly once.
  reply(not_supported(name(), command));
}

void UnsupportedPlugin::handle(const std::string& command, const nlohmann::json&, ReplyHandle reply) {
  reply(not_supported(name_, command));
}

}  // namespace tolvane_lib::shell
