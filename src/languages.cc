/*
 * Tests whether a name has the shape of a language code by splitting it at the first dash and
 * checking both halves; "zz" passes, since no list of known languages is consulted.
 */
#include "languages.h"

namespace tolvane_lib::languages {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

template <typename Pred>
bool is_subtag(std::string_view part, Pred allowed) {
  if (part.size() < 2 || part.size() > 8) return false;
  for (char c : part) {
    if (!allowed(c)) return false;
  }
  return true;
}

}  // namespace

bool is_language_code(std::string_view name) {
  const auto dash = name.find('-');
  // Without a dash, `dash` is npos and substr(0, npos) takes the whole name.
  if (!is_subtag(name.substr(0, dash), is_ascii_letter)) return false;
  if (dash == std::string_view::npos) return true;
  // A second "-" lands inside the region part and fails it there.
  return is_subtag(name.substr(dash + 1),
                   [](char c) { return is_ascii_letter(c) || is_ascii_digit(c); });
}

}  // namespace tolvane_lib::languages
