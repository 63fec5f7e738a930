/*
 * Compares JSON texts by value: equal bytes match at once, JSON or not, and otherwise both sides
 * must pass the nesting check and parse.
 */
#include "git/json_layout.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "base/json_depth.h"

namespace tolvane_lib::json_layout {

namespace {

std::optional<nlohmann::json> parsed(std::string_view text) {
  // Has to precede the parse, which would build every nested level.
  if (json_depth::too_deep_at(text)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

bool same_value(std::string_view a, std::string_view b) {
  if (a == b) return true;
  auto left = parsed(a);
  if (!left) return false;
  auto right = parsed(b);
  return right && *left == *right;
}

}  // namespace tolvane_lib::json_layout
