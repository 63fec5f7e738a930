#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "base/json_mismatch.h"
#include "core/app_handle.h"
#include "logging/logging.h"

namespace tolvane_lib::args {

/// Converts one present, non-null member to T, or gives the reason it does not fit.
template <class T>
using Parser = std::function<Expected<T, std::string>(const nlohmann::json&)>;

/// One argument of a command: its camelCase key and how its value is read. When T is a
/// std::optional, a missing member or null is none and `parse` sees only other values.
template <class T>
struct Arg {
  std::string key;
  Parser<T> parse;
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

using json_mismatch::describe;
using json_mismatch::invalid_type;
using json_mismatch::invalid_value;

/// The bridge's message for an argument that failed: invalid args `key` for command `name`: reason.
std::string arg_error(std::string_view command, std::string_view key, std::string_view reason);
/// The reason for a required member that is absent.
std::string missing_key_reason(std::string_view command, std::string_view key);

Expected<std::string, std::string> parse_text(const nlohmann::json& value);
Expected<bool, std::string> parse_boolean(const nlohmann::json& value);
/// Whole numbers 0..4294967295; a float is taken only when it is whole and in range.
Expected<uint32_t, std::string> parse_u32(const nlohmann::json& value);
Expected<std::optional<std::string>, std::string> parse_optional_text(const nlohmann::json& value);
Expected<std::optional<bool>, std::string> parse_optional_boolean(const nlohmann::json& value);
Expected<std::optional<nlohmann::json>, std::string> parse_optional_json(const nlohmann::json& value);
Expected<std::vector<std::string>, std::string> parse_texts(const nlohmann::json& value);
Expected<std::optional<std::vector<std::string>>, std::string> parse_optional_texts(const nlohmann::json& value);
Expected<std::vector<std::pair<std::string, std::string>>, std::string> parse_text_pairs(
    const nlohmann::json& value);
/// One of "trace", "debug", "info", "warn", "error", or an object whose single member is named
/// after one of them and holds null.
Expected<logging::Level, std::string> parse_log_level(const nlohmann::json& value);
/// The string "__CHANNEL__:<id>", id an unsigned 32-bit number.
Expected<ChannelId, std::string> parse_channel(const nlohmann::json& value);

inline Arg<std::string> text(std::string key) { return {std::move(key), &parse_text}; }
inline Arg<bool> boolean(std::string key) { return {std::move(key), &parse_boolean}; }
inline Arg<uint32_t> u32(std::string key) { return {std::move(key), &parse_u32}; }
inline Arg<std::optional<std::string>> optional_text(std::string key) {
  return {std::move(key), &parse_optional_text};
}
inline Arg<std::optional<bool>> optional_boolean(std::string key) {
  return {std::move(key), &parse_optional_boolean};
}
inline Arg<std::optional<nlohmann::json>> optional_json(std::string key) {
  return {std::move(key), &parse_optional_json};
}
inline Arg<std::vector<std::string>> texts(std::string key) { return {std::move(key), &parse_texts}; }
inline Arg<std::optional<std::vector<std::string>>> optional_texts(std::string key) {
  return {std::move(key), &parse_optional_texts};
}
inline Arg<std::vector<std::pair<std::string, std::string>>> text_pairs(std::string key) {
  return {std::move(key), &parse_text_pairs};
}
inline Arg<logging::Level> log_level(std::string key) { return {std::move(key), &parse_log_level}; }
inline Arg<ChannelId> channel(std::string key) { return {std::move(key), &parse_channel}; }
/// A record (or list of records) read by its own subsystem's parser.
template <class T>
Arg<T> record(std::string key, Parser<T> parse) {
  return {std::move(key), std::move(parse)};
}

/// The member named `key` of the argument object, or nullptr (also when args is no object).
const nlohmann::json* member(const nlohmann::json& args, std::string_view key);

/// Decodes one argument of `command` from the argument object; the error is the full message.
template <class T>
Expected<T, std::string> decode(const nlohmann::json& args, std::string_view command,
                                const Arg<T>& arg) {
  const nlohmann::json* value = member(args, arg.key);
  if constexpr (is_optional_v<T>) {
    if (value == nullptr || value->is_null()) return T{};
  } else {
    if (value == nullptr) {
      return unexpected(arg_error(command, arg.key, missing_key_reason(command, arg.key)));
    }
  }
  Expected<T, std::string> parsed = arg.parse(*value);
  if (!parsed) return unexpected(arg_error(command, arg.key, parsed.error()));
  return parsed;
}

/// Decodes every argument in declared order; the first failure wins and later keys are unread.
template <class... T>
Expected<std::tuple<T...>, std::string> decode_all(const nlohmann::json& args,
                                                   std::string_view command,
                                                   const std::tuple<Arg<T>...>& specs) {
  std::tuple<std::optional<T>...> slots;
  std::string failure;
  auto step = [&](auto& slot, const auto& spec) {
    auto r = decode(args, command, spec);
    if (!r) {
      failure = std::move(r).error();
      return false;
    }
    slot.emplace(std::move(r).value());
    return true;
  };
  bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (step(std::get<I>(slots), std::get<I>(specs)) && ...);
  }(std::index_sequence_for<T...>{});
  if (!ok) return unexpected(std::move(failure));
  return std::apply([](auto&... s) { return std::tuple<T...>(std::move(*s)...); }, slots);
}

}  // namespace tolvane_lib::args
