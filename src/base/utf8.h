#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane_lib::utf8 {

/// Length of the well-formed UTF-8 prefix of `bytes`.
std::size_t valid_prefix(std::string_view bytes);

/// True when all of `bytes` is well-formed UTF-8.
bool is_valid(std::string_view bytes);

/// `bytes` as UTF-8 text with each maximal ill-formed subpart replaced by U+FFFD.
std::string decode_lossy(std::string_view bytes);

/// As decode_lossy, handing valid bytes back without copying them.
std::string decode_lossy_owned(std::string bytes);

}  // namespace tolvane_lib::utf8
