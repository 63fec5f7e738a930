#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "logging/logging.h"

namespace tolvane_lib::commands {

using FrontendLogLevel = logging::Level;

/// Body of the `log_event` command: forwards one interface record to the log. Never fails.
void log_event(FrontendLogLevel level, const std::string& message,
               const std::optional<nlohmann::json>& fields);

/// `log_event` into the given pipeline instead of the process-wide one.
void log_event_with(logging::Pipeline& pipeline, FrontendLogLevel level,
                    const std::string& message, const std::optional<nlohmann::json>& fields);

/// The typed rendering of an interface record's fields: "None" for null or missing,
/// otherwise "Some(" + typed form + ")" with object members in sorted key order.
std::string render_fields(const std::optional<nlohmann::json>& fields);

}  // namespace tolvane_lib::commands
