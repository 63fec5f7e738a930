#pragma once

#include <concepts>
#include <exception>
#include <string>
#include <optional>
#include <vector>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "bridge/reply.h"
#include "core/app_error.h"

namespace tolvane_lib::commands {

/// A success value as JSON: Unit is null, an empty optional is null, records use their
/// ordered to_json (fields in declared order).
inline nlohmann::ordered_json encode(const Unit&) { return nullptr; }
template <class T>
nlohmann::ordered_json encode(const T& value) {
  return nlohmann::ordered_json(value);
}
template <class T>
nlohmann::ordered_json encode(const std::optional<T>& value) {
  return value ? encode(*value) : nlohmann::ordered_json(nullptr);
}
/// A list as an array of its encoded elements (so a list of optionals holds nulls).
template <class T>
nlohmann::ordered_json encode(const std::vector<T>& values) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const T& value : values) out.push_back(encode(value));
  return out;
}

/// A failed reply whose body is the JSON string `text`.
Reply text_failure(std::string_view text);

/// The reply for a success value: its compact JSON, or the writer's message if writing fails.
template <class T>
Reply success_reply(const T& value) {
  try {
    return Reply{true, encode(value).dump()};
  } catch (const std::exception& e) {
    return text_failure(e.what());
  }
}

/// The reply for a command's outcome: its success value, or the error through into_ipc_error.
template <class T>
Reply to_reply(Result<T> result) {
  if (!result) return Reply{false, into_ipc_error(std::move(result).error())};
  return success_reply(*result);
}

/// A value with a frame form for the bulk path (base/frame.h): `to_frame(value)`, declared
/// beside the value's type.
template <class T>
concept Framed = requires(const T& value) {
  { to_frame(value) } -> std::convertible_to<std::string>;
};

/// As to_reply; over the bulk path (`bulk`) a success with a frame form is sent framed.
template <class T>
Reply to_reply(Result<T> result, bool bulk) {
  if constexpr (Framed<T>) {
    if (bulk && result) {
      // A value the frame cannot hold fails as the JSON reply does.
      try {
        return Reply{true, to_frame(*result), true};
      } catch (const std::exception& e) {
        return text_failure(e.what());
      }
    }
  }
  return to_reply(std::move(result));
}

}  // namespace tolvane_lib::commands
