#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvane_lib::ai::strict_json {

/// The known members of a record. A member may have several spellings that count as one; its
/// `shape` applies to its value when that is an object, or to each element of a list.
struct Shape {
  struct Member {
    std::vector<std::string_view> names;
    const Shape* shape = nullptr;
  };
  std::vector<Member> members;
};

/// Parses `text` as one JSON value (nothing else around it but white space) and refuses it when
/// an object of a known shape holds one of its known members twice. nlohmann keeps the last of
/// repeated members silently; free JSON (members outside the shapes) is not checked.
std::optional<nlohmann::json> parse(std::string_view text, const Shape& root);

}  // namespace tolvane_lib::ai::strict_json
