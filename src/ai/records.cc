/*
 * Gives the request readers one way to fetch a field from either JSON form. Fields::of admits
 * objects and arrays, find locates a field, and the typed getters build on find to report a
 * missing or mistyped one.
 */
#include "ai/records.h"

#include "base/json_mismatch.h"

namespace tolvane_lib::ai::records {

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

Expected<Fields, std::string> Fields::of(const nlohmann::json& value, std::string_view what) {
  if (!value.is_object() && !value.is_array()) return unexpected(json_mismatch::invalid_type(value, what));
  // Only a pointer to the value is kept, so the JSON must outlive the Fields.
  return Fields(value);
}

const nlohmann::json* Fields::find(std::size_t index, std::string_view name) const {
  // A short array simply lacks its last fields: with three elements, index 3 is absent.
  if (value_->is_array()) return index < value_->size() ? &(*value_)[index] : nullptr;
  auto it = value_->find(name);
  return it == value_->end() ? nullptr : &*it;
}

Expected<std::string, std::string> Fields::text(std::size_t index, std::string_view name) const {
  const nlohmann::json* v = find(index, name);
  if (v == nullptr) return unexpected(missing_field(name));
  if (!v->is_string()) return unexpected(json_mismatch::invalid_type(*v, "a string"));
  return v->get<std::string>();
}

Expected<std::optional<std::string>, std::string> Fields::optional_text(
    std::size_t index, std::string_view name) const {
  const nlohmann::json* v = find(index, name);
  // In an array, null lets a sender skip an optional field that precedes others.
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return unexpected(json_mismatch::invalid_type(*v, "a string or null"));
  return std::optional<std::string>(v->get<std::string>());
}

Expected<nlohmann::json, std::string> Fields::any(std::size_t index, std::string_view name) const {
  const nlohmann::json* v = find(index, name);
  if (v == nullptr) return unexpected(missing_field(name));
  return *v;
}

}  // namespace tolvane_lib::ai::records
