/*
 * Gives the process one shared table of resources and lets the page close an entry by its id.
 */
#include "shell/resources.h"

#include "shell/ipc_router.h"

namespace tolvane_lib::shell {

ResourceTable& ResourceTable::shared() {
  static ResourceTable table;
  return table;
}

void ResourcesPlugin::handle(const std::string& command, const nlohmann::json& args, ReplyHandle reply) {
  if (command != "close") {
    reply(text_failure("resources." + command + " is not available"));
    return;
  }
  auto rid = args.find("rid");
  // The range is checked before the cast to 32 bits, where 4294967297 would wrap to 1 and close
  // another resource.
  if (rid == args.end() || !rid->is_number_unsigned() || rid->get<uint64_t>() > UINT32_MAX) {
    reply(text_failure("invalid args `rid` for command `close`: expected a resource id"));
    return;
  }
  if (!table_.close(rid->get<uint32_t>())) {
    reply(text_failure("resource id " + std::to_string(rid->get<uint64_t>()) + " is not open"));
    return;
  }
  reply(Reply{true, "null"});
}

}  // namespace tolvane_lib::shell
