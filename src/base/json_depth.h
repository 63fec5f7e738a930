#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane_lib::json_depth {

/// The deepest nesting accepted in JSON that comes from outside. The JSON library copies,
/// compares and writes values recursively, so a value nested far deeper could run a thread out
/// of stack and end the process.
inline constexpr std::size_t kMaxDepth = 512;

/// The byte offset of the first "[" or "{" outside a string that opens a level deeper than
/// `max_depth`, or nothing. Any other fault of the text is left to the JSON reader.
std::optional<std::size_t> too_deep_at(std::string_view text, std::size_t max_depth = kMaxDepth);

/// The reader's description of a value nested deeper than `max_depth`.
std::string too_deep_message(std::size_t max_depth = kMaxDepth);

}  // namespace tolvane_lib::json_depth
