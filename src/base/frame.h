#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvane_lib {

/// The bulk path's binary form of a result whose size is in a few big texts (file contents):
///
///   bytes 0–3   the byte length N of the index, unsigned, little-endian
///   next N      the index, JSON: {"texts": [field names], "items": [objects]}
///   the rest    the text section: the texts' own bytes, back to back
///
/// In each item, every field named in "texts" holds [start, end], the byte range of its text
/// in the text section, or null for no text; the page puts the decoded text in its place. The
/// texts travel as stored, with no escaping and no second parse.
class FrameBuilder {
 public:
  /// Queues `text` for the text section and returns its range for the item's field. `text`
  /// must stay alive until build().
  nlohmann::ordered_json add_text(std::string_view text);

  /// The whole frame for `items` (built with add_text ranges) and the names of the text fields.
  std::string build(const std::vector<std::string>& text_fields, nlohmann::ordered_json items) const;

 private:
  std::vector<std::string_view> texts_;
  uint64_t size_ = 0;
};

/// A frame without texts whose index, `{"texts":[],"items":[...]}`, is already written as JSON:
/// for a list written straight as text, without building the index as a JSON value first.
std::string frame_of_index(std::string_view index_text);

}  // namespace tolvane_lib
