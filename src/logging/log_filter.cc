/*
 * Turns a directive text into a list of target and level pairs and decides from it which events
 * pass. from_variable checks the encoding, hands the text to parse and falls back to "info" when
 * either step refuses it. Levels are plain ints from 0 for trace to 5 for off, so lower means more
 * output. passes picks one directive per event, while the threshold is the minimum over the whole
 * list.
 */
#include "logging/log_filter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

namespace tolvane_lib::logging {
namespace {

// The result is a view into the caller's characters, so it must not outlive them.
std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool valid_target(std::string_view target) {
  // An empty target has to fail here: "=debug" would otherwise become a directive that covers
  // every target.
  if (target.empty()) return false;
  return std::all_of(target.begin(), target.end(), [](char c) {
    // isalnum is undefined for negative values, so the char is made unsigned first.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' ||
           c == '.';
  });
}

// Decodes each sequence to its code point and checks the range. For the bytes C3 A9, the lead
// gives 3, and 3 << 6 joined with 0x29 gives 0xE9, which is accepted.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the last byte needed, so a sequence cut off by the end is refused
    // before it is read.
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Indexed by the number of continuation bytes, this is the smallest code point that needs that
    // length. C0 80 decodes to 0, below 0x80, and is refused as overlong.
    static constexpr std::array<uint32_t, 4> kMin = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// True when `target` is `prefix` or a module path below it.
bool covers(std::string_view prefix, std::string_view target) {
  if (prefix.empty()) return true;
  if (target.size() < prefix.size() || target.substr(0, prefix.size()) != prefix) return false;
  return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::";
}

}  // namespace

std::optional<int> parse_level_name(std::string_view name) {
  // The index is the returned level, so the order must match Level, with "off" at 5 to equal kOff.
  static constexpr std::array<std::string_view, 6> kNames = {"trace", "debug", "info",
                                                             "warn",  "error", "off"};
  for (size_t i = 0; i < kNames.size(); ++i) {
    const auto& want = kNames[i];
    if (name.size() == want.size() &&
        std::equal(name.begin(), name.end(), want.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter filter;
  size_t start = 0;
  // With <=, empty text still makes one pass, whose empty part is skipped; the same goes for the
  // end after a trailing comma.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view part = trim(text.substr(start, comma - start));
    start = comma + 1;
    if (part.empty()) continue;

    Directive directive;
    // Only the first "=" splits, so "a=debug=x" looks up the level "debug=x" and fails.
    const size_t eq = part.find('=');
    std::optional<int> level;
    if (eq == std::string_view::npos) {
      level = parse_level_name(part);
    } else {
      const std::string_view target = trim(part.substr(0, eq));
      if (!valid_target(target)) return std::nullopt;
      directive.target = std::string(target);
      level = parse_level_name(trim(part.substr(eq + 1)));
    }
    if (!level) return std::nullopt;
    directive.level = *level;
    filter.directives_.push_back(std::move(directive));
  }
  for (const auto& d : filter.directives_) filter.threshold_ = std::min(filter.threshold_, d.level);
  return filter;
}

Filter Filter::from_variable(const std::optional<std::string>& value) {
  if (value && valid_utf8(*value)) {
    if (auto parsed = parse(*value)) return std::move(*parsed);
  }
  return *parse("info");
}

bool Filter::passes(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    // Later directives for the same target override earlier ones.
    if (covers(d.target, target) && (!best || d.target.size() >= best->target.size())) best = &d;
  }
  // An "off" directive holds 5, which no Level reaches, so it blocks even Error.
  return best && static_cast<int>(level) >= best->level;
}

}  // namespace tolvane_lib::logging
