#pragma once

#include <cstddef>

namespace tolvane_lib::free_memory {

/// Replies from this size on are followed by `give_back`.
inline constexpr std::size_t kGiveBackFrom = 1024 * 1024;

/// Blocks from this size on get pages of their own, handed back to the system when freed.
inline constexpr std::size_t kOwnPagesFrom = 256 * 1024;

/// Sets the allocator up for work done on many threads, once, before the first thread starts.
/// By default glibc raises the size from which a block gets pages of its own to that of the
/// largest such block freed so far (up to 32 MB), and the size a thread's heap may keep free at
/// its top to twice that. After one large reply, the texts of every later read were carved from
/// the pool threads' heaps, and what they freed at the top of a heap stayed there: `give_back`
/// returns the free pages inside every heap, but the top only of the main one. Fixing the size
/// at kOwnPagesFrom keeps both limits where they start.
void configure();

/// Hands the system the pages the allocator holds free in every thread's arena. Large replies are
/// built on pool threads, each allocating from an arena of its own; once freed, their pages stay
/// with the process until given back, so each switch of a big repository left more behind.
void give_back();

}  // namespace tolvane_lib::free_memory
