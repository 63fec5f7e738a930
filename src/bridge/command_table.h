#pragma once

#include <vector>

#include "bridge/rows.h"

namespace tolvane_lib::commands {

/// The product's command table: every command the interface can call, one row each.
std::vector<CommandSpec> command_table();

}  // namespace tolvane_lib::commands
