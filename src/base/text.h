#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "base/ascii.h"

namespace tolvane_lib::text {

/// `text` up to its first line break, without the break ("\n" or "\r\n") and not otherwise
/// trimmed; the whole text when it has no break.
inline std::string_view first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.size() < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

/// The first line of `text` with white space removed at both ends.
inline std::string_view first_line_trimmed(std::string_view text) {
  return ascii::trim(first_line(text));
}

/// The first line of `text` once the whole text is trimmed: a message's first line that says
/// something, even after leading blank lines.
inline std::string_view summary_line(std::string_view text) {
  return first_line(ascii::trim(text));
}

/// The lines of `text` split at "\n", each without one trailing "\r"; a final line break adds
/// no empty line after it.
inline std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

/// The pieces of `text` between the `separator`s; a final separator adds no empty piece after it.
inline std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t at = text.find(separator);
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return out;
}

/// True when any of `phrases` occurs in `text` (case-sensitive).
inline bool contains_any(std::string_view text, std::initializer_list<std::string_view> phrases) {
  for (std::string_view phrase : phrases) {
    if (text.find(phrase) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace tolvane_lib::text
