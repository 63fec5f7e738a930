#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"

/// Reads one field into `out` inside a reader returning Expected<_, std::string>; a failure
/// returns its reason.
#define TOLVANE_TRY_FIELD(out, expr)                                       \
  do {                                                                     \
    auto tolvane_field = (expr);                                           \
    if (!tolvane_field) return unexpected(std::move(tolvane_field).error()); \
    out = std::move(*tolvane_field);                                       \
  } while (false)

namespace tolvane_lib::ai::records {

/// The fields of one record read from JSON: an object by member name, or an array holding the
/// fields in declared order. Unknown members are ignored. Messages follow the bridge's wording
/// ("missing field `x`", "invalid type: …, expected a string").
class Fields {
 public:
  /// `value` must be an object or an array; otherwise "invalid type: …, expected {what}".
  static Expected<Fields, std::string> of(const nlohmann::json& value, std::string_view what);

  /// The field, or nullptr when absent (null counts as present here).
  const nlohmann::json* find(std::size_t index, std::string_view name) const;

  Expected<std::string, std::string> text(std::size_t index, std::string_view name) const;
  /// Absent or null: none.
  Expected<std::optional<std::string>, std::string> optional_text(std::size_t index,
                                                                  std::string_view name) const;
  /// Any JSON value, required (null allowed).
  Expected<nlohmann::json, std::string> any(std::size_t index, std::string_view name) const;

 private:
  explicit Fields(const nlohmann::json& value) : value_(&value) {}
  const nlohmann::json* value_;
};

/// "missing field `name`".
std::string missing_field(std::string_view name);

/// Reads a list whose elements `read` turns into T; the first failing element's reason wins.
template <class T, class Read>
Expected<std::vector<T>, std::string> list_of(const nlohmann::json& value, Read read) {
  if (!value.is_array()) return unexpected(std::string("invalid type: expected a sequence"));
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto item = read(element);
    if (!item) return unexpected(std::move(item).error());
    out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace tolvane_lib::ai::records
