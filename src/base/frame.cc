/*
 * Texts are queued as views while each item records its byte range; build() then writes length,
 * index and texts in queue order, so a range handed out earlier still points at its own bytes.
 */
#include "base/frame.h"

namespace tolvane_lib {

namespace {

// The index's byte length, unsigned, little-endian, before it.
void append_index_length(std::string& frame, size_t index_size) {
  const auto n = static_cast<uint32_t>(index_size);
  // Lowest byte first whatever the host's byte order: 258 becomes 02 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>((n >> shift) & 0xFF));
}

}  // namespace

nlohmann::ordered_json FrameBuilder::add_text(std::string_view text) {
  // After a 5-byte text, a 3-byte one gets [5, 8].
  const uint64_t start = size_;
  size_ += text.size();
  texts_.push_back(text);
  return nlohmann::ordered_json::array({start, size_});
}

std::string FrameBuilder::build(const std::vector<std::string>& text_fields, nlohmann::ordered_json items) const {
  nlohmann::ordered_json index = nlohmann::ordered_json::object();
  index["texts"] = text_fields;
  index["items"] = std::move(items);
  // Invalid UTF-8 is replaced instead of throwing, so the length must come from this dumped text.
  const std::string index_text = index.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string frame;
  frame.reserve(4 + index_text.size() + size_);
  append_index_length(frame, index_text.size());
  frame += index_text;
  for (std::string_view text : texts_) frame.append(text);
  return frame;
}

std::string frame_of_index(std::string_view index_text) {
  std::string frame;
  frame.reserve(4 + index_text.size());
  append_index_length(frame, index_text.size());
  frame += index_text;
  return frame;
}

}  // namespace tolvane_lib
