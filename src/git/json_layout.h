#pragma once

#include <string_view>

namespace tolvane_lib::json_layout {

/// True when both texts are JSON (within the nesting limit for outside JSON) holding the same
/// value: keys in any order, any spacing. A formatter hook rewrites a file this way.
bool same_value(std::string_view a, std::string_view b);

}  // namespace tolvane_lib::json_layout
