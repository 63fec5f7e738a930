/*
 * Turns JSON argument values into C++ values, or into a text saying why a value does not fit. The
 * parsers return just that bare reason; decode in the header finds the member, calls the parser
 * and wraps the reason with arg_error, which adds the key and the command. The optional parsers
 * map null to an empty optional and otherwise accept what their plain counterparts accept. No
 * state is kept between calls.
 */
#include "bridge/args.h"

#include <array>
#include <cmath>
#include <limits>

namespace tolvane_lib::args {

namespace {

using nlohmann::json;

constexpr std::string_view kU32 = "an unsigned 32-bit integer";
constexpr std::string_view kChannel = "a channel handle";
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

struct LevelName {
  std::string_view name;
  logging::Level level;
};
constexpr std::array<LevelName, 5> kLevels{{
    {"trace", logging::Level::Trace},
    {"debug", logging::Level::Debug},
    {"info", logging::Level::Info},
    {"warn", logging::Level::Warn},
    {"error", logging::Level::Error},
}};

// The match is exact, case included. The result points into the constant table, so it stays valid
// after the call.
const LevelName* find_level(std::string_view name) {
  for (const LevelName& l : kLevels) {
    if (l.name == name) return &l;
  }
  return nullptr;
}

// The names are typed out here, so a change to kLevels has to be repeated in this text.
std::string unknown_level(std::string_view name) {
  std::string out = "unknown variant `";
  out += name;
  out += "`, expected one of `trace`, `debug`, `info`, `warn`, `error`";
  return out;
}


}  // namespace

std::string arg_error(std::string_view command, std::string_view key, std::string_view reason) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += reason;
  return out;
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out += command;
  out += " missing required key ";
  out += key;
  return out;
}

// A member holding null gives a pointer to that null, which lets the caller tell it from an absent
// one. The pointer refers into `args` and must not outlive it.
const json* member(const json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

Expected<std::string, std::string> parse_text(const json& value) {
  if (!value.is_string()) return unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Expected<bool, std::string> parse_boolean(const json& value) {
  if (!value.is_boolean()) return unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

// A fraction counts as the wrong type and a whole number out of range as a wrong value: 1.5 is an
// invalid type, while -1 and 4294967296 are invalid values.
Expected<uint32_t, std::string> parse_u32(const json& value) {
  constexpr auto kMax = std::numeric_limits<uint32_t>::max();
  switch (value.type()) {
    case json::value_t::number_unsigned: {
      auto n = value.get<uint64_t>();
      if (n > kMax) return unexpected(invalid_value(value, kU32));
      return static_cast<uint32_t>(n);
    }
    // Parsed JSON text stores non-negative integers as unsigned, so it brings negatives here. A
    // json built from a signed C++ integer can be positive too, which is why the upper limit is
    // also checked.
    case json::value_t::number_integer: {
      auto n = value.get<int64_t>();
      if (n < 0 || static_cast<uint64_t>(n) > kMax) return unexpected(invalid_value(value, kU32));
      return static_cast<uint32_t>(n);
    }
    case json::value_t::number_float: {
      double d = value.get<double>();
      if (!std::isfinite(d) || std::trunc(d) != d) return unexpected(invalid_type(value, kU32));
      // The range is checked before the cast because converting a double that does not fit the
      // integer type is undefined. The limit itself is exact as a double, so 4294967295.0 passes.
      if (d < 0 || d > static_cast<double>(kMax)) return unexpected(invalid_value(value, kU32));
      return static_cast<uint32_t>(d);
    }
    default: return unexpected(invalid_type(value, kU32));
  }
}

Expected<std::optional<std::string>, std::string> parse_optional_text(const json& value) {
  // decode already turns null into none for optional arguments, so this check matters when the
  // parser is called directly.
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return unexpected(invalid_type(value, "a string or null"));
  return std::optional<std::string>(value.get<std::string>());
}

Expected<std::optional<bool>, std::string> parse_optional_boolean(const json& value) {
  if (value.is_null()) return std::optional<bool>();
  // The reason comes from parse_boolean and so names "a boolean", without the "or null" that
  // parse_optional_text adds.
  auto flag = parse_boolean(value);
  if (!flag) return unexpected(std::move(flag).error());
  return std::optional<bool>(*flag);
}

Expected<std::optional<json>, std::string> parse_optional_json(const json& value) {
  // Null alone means none; false, 0 and "" are kept as values.
  if (value.is_null()) return std::optional<json>();
  return std::optional<json>(value);
}

Expected<std::vector<std::string>, std::string> parse_texts(const json& value) {
  if (!value.is_array()) return unexpected(invalid_type(value, "a sequence of strings"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const json& element = value[i];
    if (!element.is_string()) {
      // The index counts from zero, so a bad second element is reported at index 1. The first bad
      // element ends the parse and the strings read so far are dropped.
      return unexpected(invalid_type(element, "a string") + " at index " + std::to_string(i));
    }
    out.push_back(element.get<std::string>());
  }
  return out;
}

Expected<std::optional<std::vector<std::string>>, std::string> parse_optional_texts(const json& value) {
  if (value.is_null()) return std::optional<std::vector<std::string>>();
  auto list = parse_texts(value);
  if (!list) return unexpected(std::move(list).error());
  return std::optional<std::vector<std::string>>(std::move(*list));
}

Expected<std::vector<std::pair<std::string, std::string>>, std::string> parse_text_pairs(
    const json& value) {
  if (!value.is_array()) return unexpected(invalid_type(value, "a sequence of string pairs"));
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const json& element = value[i];
    // Built once per element because the kind, length and part checks all end their reason with
    // it. It gives the pair's position in the list, not the position inside the pair.
    const std::string at = " at index " + std::to_string(i);
    if (!element.is_array()) return unexpected(invalid_type(element, "a pair of strings") + at);
    if (element.size() != 2) {
      return unexpected("invalid length " + std::to_string(element.size()) +
                        ", expected a pair of strings" + at);
    }
    for (const json& part : element) {
      if (!part.is_string()) return unexpected(invalid_type(part, "a string") + at);
    }
    out.emplace_back(element[0].get<std::string>(), element[1].get<std::string>());
  }
  return out;
}

Expected<logging::Level, std::string> parse_log_level(const json& value) {
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    if (const LevelName* l = find_level(name)) return l->level;
    return unexpected(unknown_level(name));
  }
  if (value.is_object()) {
    // The count is checked before any name, so begin() below is valid and an object with two good
    // level names still fails.
    if (value.size() != 1) {
      return unexpected("invalid value: map with " + std::to_string(value.size()) +
                        " members, expected a map with a single key naming a log level");
    }
    auto it = value.begin();
    const LevelName* l = find_level(it.key());
    if (l == nullptr) return unexpected(unknown_level(it.key()));
    // The name is already known to be good here, so {"error":1} is told that `error` takes no
    // value, while {"fatal":1} has failed above as an unknown variant.
    if (!it->is_null()) {
      std::string reason = invalid_type(*it, "unit variant `");
      reason += l->name;
      reason += "`";
      return unexpected(std::move(reason));
    }
    return l->level;
  }
  return unexpected(invalid_type(value, "a log level name"));
}

Expected<ChannelId, std::string> parse_channel(const json& value) {
  if (!value.is_string()) return unexpected(invalid_type(value, kChannel));
  std::string_view text = value.get_ref<const std::string&>();
  if (!text.starts_with(kChannelPrefix)) return unexpected(invalid_value(value, kChannel));
  std::string_view digits = text.substr(kChannelPrefix.size());
  // Ten digits are enough for 4294967295 and keep the sum below far under the 64-bit limit.
  // Leading zeros count towards the ten.
  if (digits.empty() || digits.size() > 10) return unexpected(invalid_value(value, kChannel));
  uint64_t id = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return unexpected(invalid_value(value, kChannel));
    id = id * 10 + static_cast<uint64_t>(c - '0');
  }
  // Ten digits can still exceed 32 bits: 4294967296 passes the length check and stops here.
  if (id > std::numeric_limits<uint32_t>::max()) return unexpected(invalid_value(value, kChannel));
  return ChannelId{static_cast<uint32_t>(id)};
}

}  // namespace tolvane_lib::args
