/*
 * One pass over the bytes counts open brackets without recursion, so deep input costs no stack; it
 * does not check that the JSON is valid.
 */
#include "base/json_depth.h"

namespace tolvane_lib::json_depth {

std::optional<std::size_t> too_deep_at(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '"':
        // Skip the string; a backslash takes the next byte with it.
        for (++i; i < text.size() && text[i] != '"'; ++i) {
          // In "\"[" this steps over the escaped quote, so the bracket stays text.
          if (text[i] == '\\') ++i;
        }
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return i;
        break;
      case ']':
      case '}':
        // Without the check a stray closer would wrap the unsigned count.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

std::string too_deep_message(std::size_t max_depth) {
  return "nested deeper than " + std::to_string(max_depth) + " levels";
}

}  // namespace tolvane_lib::json_depth
