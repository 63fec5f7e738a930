#pragma once

#include <string_view>

namespace tolvane_lib::languages {

/// True when `name` is one subtag of 2–8 ASCII letters, optionally followed by "-" and a
/// second subtag of 2–8 ASCII letters or digits, and nothing else (so "pt-BR", not "en_US").
bool is_language_code(std::string_view name);

}  // namespace tolvane_lib::languages
