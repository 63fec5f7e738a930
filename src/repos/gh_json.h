#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"

// Reading gh's JSON output into records, with faults worded as "what, at line L column C".
namespace tolvane_lib::gh_json {

/// " at line L column C" of the byte at `offset` of `text`.
std::string at_position(std::string_view text, std::size_t offset);

/// A JSON value read from gh's output and where it ends, for messages about its shape.
struct ReadValue {
  nlohmann::json value;
  std::size_t end = 0;  // offset of the value's last byte
};

/// The JSON values of `text`, one after another; `many` false allows exactly one (white space
/// may follow). The error text names the fault and its line and column.
Expected<std::vector<ReadValue>, std::string> read_values(const std::string& text, bool many);

/// "invalid type: <JSON type>, expected <expected>".
std::string invalid_type(const nlohmann::json& value, const std::string& expected);

/// Reads one record's members from a JSON object; the first fault as text (the caller adds
/// the position).
class Fields {
 public:
  Fields(const nlohmann::json& object) : object_(object) {}

  /// A required text member.
  Expected<std::string, std::string> text(const char* member) const;
  /// A text member that may be null or missing.
  Expected<std::optional<std::string>, std::string> optional_text(const char* member) const;
  /// An optional text member read as "" when null or missing.
  Expected<std::string, std::string> text_or_empty(const char* member) const;
  /// An object member that may be null or missing, read as a record with one text member
  /// ("" when that member is null or missing).
  Expected<std::optional<std::string>, std::string> nested_text(const char* member, const char* record,
                                                                const char* inner) const;
  /// A boolean member read as false when null or missing.
  Expected<bool, std::string> flag_or_false(const char* member) const;
  /// A required boolean member.
  Expected<bool, std::string> flag(const char* member) const;
  /// A required unsigned 32-bit member.
  Expected<uint32_t, std::string> u32(const char* member) const;
  /// A required member, whatever its type.
  Expected<const nlohmann::json*, std::string> required(const char* member) const;
  /// A member that may be null or missing (null pointer then).
  const nlohmann::json* optional(const char* member) const;

 private:
  const nlohmann::json& object_;
};

}  // namespace tolvane_lib::gh_json

/// Unwraps a step of reading a record, or leaves the enclosing parser with the fault.
#define TOLVANE_TRY_FIELD(var, expr)                      \
  auto var##_read = (expr);                               \
  if (!var##_read) return unexpected(var##_read.error()); \
  auto var = std::move(*var##_read)
