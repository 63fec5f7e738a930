#pragma once

#include <string_view>

namespace tolvane_lib::ascii {

/// ASCII white space only: trimming Unicode spaces could cut characters off names.
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// `s` without ASCII white space at either end.
inline std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace tolvane_lib::ascii
