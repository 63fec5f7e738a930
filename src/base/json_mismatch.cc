/*
 * Each mismatch reason joins a description of the offending value to the caller's expected text;
 * both kinds go through describe(), so they name values alike.
 */
#include "base/json_mismatch.h"

namespace tolvane_lib::json_mismatch {

namespace {

using nlohmann::json;

// A strict dump throws on invalid UTF-8; replacing the bad bytes lets a reason be given for such a
// string too.
std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + dump(value) + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + dump(value) + "`";
    case json::value_t::number_float: return "floating point `" + dump(value) + "`";
    // The dump brings its own quotes, so no backticks are added.
    case json::value_t::string: return "string " + dump(value);
    // Lists and maps are named without their contents, which keeps the reason short.
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const json& value, std::string_view expected) {
  std::string out = "invalid type: " + describe(value) + ", expected ";
  out += expected;
  return out;
}

std::string invalid_value(const json& value, std::string_view expected) {
  std::string out = "invalid value: " + describe(value) + ", expected ";
  out += expected;
  return out;
}

}  // namespace tolvane_lib::json_mismatch
