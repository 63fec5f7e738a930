#pragma once

#include <cstddef>

namespace tolvane_lib::free_memory {

/// Replies from this size on are followed by `give_back`.
inline constexpr std::size_t kGiveBackFrom = 1024 * 1024;

/// Hands the system the pages the allocator holds free in every thread's arena. Large replies are
/// built on pool threads, each allocating from an arena of its own; once freed, their pages stay
/// with the process until given back, so each switch of a big repository left more behind.
void give_back();

}  // namespace tolvane_lib::free_memory
