#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "logging.h"

namespace tolvane_lib::commands {

using FrontendLogLevel = logging::Level;

/// Body of the `log_event` command: forwards one interface record to the log. Never fails.
void log_event(FrontendLogLevel level, const std::string& message,
               const std::optional<nlohmann::json>& fields);

}  // namespace tolvane_lib::commands
