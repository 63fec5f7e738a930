/*
 * Parses gh's output with nlohmann::json and reads typed members from the resulting objects,
 * reporting syntax and type faults as text. read_values splits the text into values and notes
 * where each ends; callers then read members through Fields and append at_position themselves,
 * since Fields does not know the source text. Fields refers to the object it was given, so the
 * parsed value has to outlive both it and the pointers that required and optional return.
 */
#include "repos/gh_json.h"

#include <sstream>

#include "base/ascii.h"

namespace tolvane_lib::gh_json {

using nlohmann::json;

std::string at_position(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column + 1);
}

Expected<std::vector<ReadValue>, std::string> read_values(const std::string& text, bool many) {
  std::vector<ReadValue> values;
  std::istringstream in(text);
  auto skip_space = [&] {
    while (in.peek() != std::char_traits<char>::eof() && ascii::is_space(static_cast<char>(in.peek()))) in.get();
  };
  skip_space();
  // The body runs at least once, so blank text reaches the parser and is an error, not an empty
  // list.
  do {
    std::size_t start = static_cast<std::size_t>(in.tellg());
    // Reached when something other than white space follows the first value: in "{} x" start is 3,
    // reported as column 4.
    if (!values.empty() && !many) {
      return unexpected("trailing characters" + at_position(text, start));
    }
    ReadValue read;
    try {
      in >> read.value;
    } catch (const json::parse_error& e) {
      std::string what = e.what();
      std::string description = what;
      // The library puts its exception id and a position relative to this read before the first ":
      // ". That part is cut, as the position in the whole text is added below.
      if (auto colon = what.find(": "); colon != std::string::npos) description = what.substr(colon + 2);
      // The byte count starts at 1 from where this read began. With start 3 and byte 2 the offset
      // is 4, column 5 if on the first line.
      return unexpected(description + at_position(text, start + (e.byte == 0 ? 0 : e.byte - 1)));
    }
    // Parsing up to the end of the text can leave the end flag set, and tellg would then return
    // -1.
    in.clear();
    std::streamoff after = in.tellg();
    std::size_t end_offset = after < 0 ? text.size() : static_cast<std::size_t>(after);
    // The stream stands one past a closing bracket: for "[]" after is 2 and end is 1.
    read.end = end_offset == 0 ? 0 : end_offset - 1;
    values.push_back(std::move(read));
    skip_space();
  } while (in.peek() != std::char_traits<char>::eof());
  return values;
}

std::string invalid_type(const json& value, const std::string& expected) {
  return std::string("invalid type: ") + value.type_name() + ", expected " + expected;
}

Expected<std::string, std::string> Fields::text(const char* member) const {
  auto it = object_.find(member);
  if (it == object_.end()) return unexpected(std::string("missing field `") + member + "`");
  if (!it->is_string()) return unexpected(invalid_type(*it, "a string"));
  return it->get<std::string>();
}

Expected<std::optional<std::string>, std::string> Fields::optional_text(const char* member) const {
  auto it = object_.find(member);
  if (it == object_.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return unexpected(invalid_type(*it, "a string"));
  return std::optional<std::string>(it->get<std::string>());
}

Expected<std::string, std::string> Fields::text_or_empty(const char* member) const {
  auto value = optional_text(member);
  if (!value) return unexpected(value.error());
  return value->value_or("");
}

Expected<std::optional<std::string>, std::string> Fields::nested_text(const char* member, const char* record,
                                                                      const char* inner) const {
  auto it = object_.find(member);
  // No object gives an empty optional, while an object without the inner member gives "", so
  // callers can tell the two apart.
  if (it == object_.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_object()) return unexpected(invalid_type(*it, std::string("struct ") + record));
  auto value = Fields(*it).text_or_empty(inner);
  if (!value) return unexpected(value.error());
  return std::optional<std::string>(*value);
}

Expected<bool, std::string> Fields::flag_or_false(const char* member) const {
  auto it = object_.find(member);
  if (it == object_.end() || it->is_null()) return false;
  if (!it->is_boolean()) return unexpected(invalid_type(*it, "a boolean"));
  return it->get<bool>();
}

Expected<bool, std::string> Fields::flag(const char* member) const {
  auto it = object_.find(member);
  if (it == object_.end()) return unexpected(std::string("missing field `") + member + "`");
  if (!it->is_boolean()) return unexpected(invalid_type(*it, "a boolean"));
  return it->get<bool>();
}

Expected<uint32_t, std::string> Fields::u32(const char* member) const {
  auto it = object_.find(member);
  if (it == object_.end()) return unexpected(std::string("missing field `") + member + "`");
  // Tested before the type so that -1 is reported as an invalid value and not as a wrong type. A
  // fraction such as 1.5 falls through to the type fault, and 4294967296 fails the range test.
  if (it->is_number_integer() && it->get<int64_t>() < 0) {
    return unexpected("invalid value: integer `" + it->dump() + "`, expected u32");
  }
  if (!it->is_number_unsigned()) return unexpected(invalid_type(*it, "u32"));
  uint64_t value = it->get<uint64_t>();
  if (value > UINT32_MAX) return unexpected("invalid value: integer `" + it->dump() + "`, expected u32");
  return static_cast<uint32_t>(value);
}

Expected<const json*, std::string> Fields::required(const char* member) const {
  auto it = object_.find(member);
  if (it == object_.end()) return unexpected(std::string("missing field `") + member + "`");
  return &*it;
}

// Null and missing look the same to the caller, unlike required, which returns a pointer to a null
// member.
const json* Fields::optional(const char* member) const {
  auto it = object_.find(member);
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace tolvane_lib::gh_json
