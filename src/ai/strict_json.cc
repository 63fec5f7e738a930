/*
 * Parses JSON text into a value, refusing it when a known member is repeated or the nesting is too
 * deep. Checker receives the parser's events and forwards them to the DOM builder. Its frame stack
 * mirrors the open objects and lists: key() notes the shape expected for the member, and the value
 * that follows takes it. An event that returns false stops the parse.
 */
#include "ai/strict_json.h"

#include <cstdint>
#include <string>

#include "base/json_depth.h"

namespace tolvane_lib::ai::strict_json {

namespace {

using json = nlohmann::json;
using DomParser = nlohmann::detail::json_sax_dom_parser<json>;

/// Builds the value with nlohmann's own DOM builder while watching the known members, so the
/// check costs no second pass.
class Checker {
 public:
  Checker(json& out, const Shape& root) : dom_(out, false), root_(&root) {}

  bool null() { return value() && dom_.null(); }
  bool boolean(bool v) { return value() && dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return value() && dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return value() && dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const std::string& s) {
    return value() && dom_.number_float(v, s);
  }
  bool string(std::string& v) { return value() && dom_.string(v); }
  bool binary(json::binary_t& v) { return value() && dom_.binary(v); }

  bool start_object(std::size_t n) {
    if (too_deep()) return false;
    // The shape is taken before the push, so it still comes from the enclosing frame.
    frames_.push_back(Frame{take_shape(), false, 0});
    return dom_.start_object(n);
  }
  bool key(std::string& k) {
    Frame& frame = frames_.back();
    // An unknown member gets no shape, so nothing beneath it is checked for repeats.
    pending_ = nullptr;
    if (frame.shape != nullptr) {
      const auto& members = frame.shape->members;
      for (std::size_t i = 0; i < members.size() && i < 64; ++i) {
        for (std::string_view name : members[i].names) {
          if (name != k) continue;
          // Each member owns one bit, hence the limit of 64. All names of a member share it: for
          // index 2 the bit is 4, and a second use under another name is refused too.
          const std::uint64_t bit = std::uint64_t{1} << i;
          if (frame.seen & bit) return false;  // a repeated member: the value is unreadable
          frame.seen |= bit;
          pending_ = members[i].shape;
        }
      }
    }
    return dom_.key(k);
  }
  bool end_object() {
    frames_.pop_back();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) {
    if (too_deep()) return false;
    frames_.push_back(Frame{take_shape(), true, 0});
    return dom_.start_array(n);
  }
  bool end_array() {
    frames_.pop_back();
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    return dom_.parse_error(position, token, ex);
  }

 private:
  struct Frame {
    const Shape* shape;  // an object's own shape, or a list's element shape
    bool is_list;
    std::uint64_t seen;
  };

  // Replies are copied and written recursively later: a deeper one would end the process.
  bool too_deep() const { return frames_.size() >= json_depth::kMaxDepth; }

  // A scalar has no use for a shape but must still consume it.
  bool value() {
    take_shape();
    return true;
  }
  const Shape* take_shape() {
    const Shape* shape = nullptr;
    if (frames_.empty()) {
      shape = root_;
      root_ = nullptr;
    } else if (frames_.back().is_list) {
      // The shape stays in the frame, so every element gets the same one.
      shape = frames_.back().shape;
    } else {
      shape = pending_;
    }
    pending_ = nullptr;
    return shape;
  }

  DomParser dom_;
  const Shape* root_;
  const Shape* pending_ = nullptr;
  std::vector<Frame> frames_;
};

}  // namespace

std::optional<nlohmann::json> parse(std::string_view text, const Shape& root) {
  json out;
  Checker checker(out, root);
  // The last two flags refuse text after the value and comments.
  bool ok = json::sax_parse(text, &checker, json::input_format_t::json, true, false);
  // A stopped parse may leave a partly built value, which is dropped here.
  if (!ok || out.is_discarded()) return std::nullopt;
  return out;
}

}  // namespace tolvane_lib::ai::strict_json
