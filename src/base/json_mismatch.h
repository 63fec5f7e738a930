#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvane_lib::json_mismatch {

// The reasons a reader gives when a JSON value does not fit: the same wording for command
// arguments and for the records each subsystem reads.

/// A short description of a JSON value for mismatch reasons, e.g. `string "x"`, `integer `-1``.
std::string describe(const nlohmann::json& value);
/// "invalid type: <value>, expected <expected>".
std::string invalid_type(const nlohmann::json& value, std::string_view expected);
/// "invalid value: <value>, expected <expected>".
std::string invalid_value(const nlohmann::json& value, std::string_view expected);

}  // namespace tolvane_lib::json_mismatch
