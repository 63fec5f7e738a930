#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/expected.h"

namespace tolvane_lib::tree {

/// A failed step of a walk or a deletion: the errno and the entry it happened at.
struct TreeError {
  int error = 0;
  std::filesystem::path entry;
};

/// Deletes `base`/`relative`… and everything below it without following a symbolic link below
/// `base` (`base` itself is followed): a component that is a link or not a folder is deleted
/// as that entry, never its target, and the walk stops there; folders are entered with
/// O_NOFOLLOW and emptied through openat/unlinkat. ENOENT when a component does not exist; the
/// first other failure ends the deletion (what went stays gone).
Expected<Unit, TreeError> remove_tree_below(const std::filesystem::path& base,
                                            const std::vector<std::string>& relative);

/// The bytes below the folder `path` (not followed when it is a link): regular files count
/// their length, symbolic links the length of the link itself, other kinds 0; sums saturate at
/// the largest 64-bit value. The first failure (reading an entry, opening or listing a folder)
/// ends the walk.
Expected<uint64_t, TreeError> walk_size(const std::filesystem::path& path);

}  // namespace tolvane_lib::tree
