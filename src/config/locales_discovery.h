#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_error.h"

namespace tolvane_lib::locales_discovery {

/// The bounds of one walk.
struct DiscoveryLimits {
  std::chrono::nanoseconds max_duration{0};
  std::size_t max_entries = 0;
  uint32_t max_depth = 0;
};

/// The bounds the command walks with: 750 ms, 5000 folders, depth 6.
inline constexpr DiscoveryLimits kCommandLimits{std::chrono::milliseconds(750), 5000, 6};

/// One visited folder.
struct DirEntry {
  std::string path;  ///< relative to the repository root, "/"-joined; "" for the root
  uint32_t depth = 0;
  uint32_t json_file_count = 0;              ///< saturates instead of wrapping
  std::vector<std::string> child_dir_names;  ///< eligible child folders, byte order

  bool operator==(const DirEntry&) const = default;
};

/// Why a walk stopped before it had seen everything.
enum class TruncationReason { None, Depth, EntryCap, Timeout };

/// "none", "depth", "entry_cap" or "timeout".
std::string_view reason_text(TruncationReason reason);

/// What one walk found, entries in visiting order.
struct DiscoveryResult {
  std::vector<DirEntry> entries;
  bool truncated = false;  ///< exactly when truncation_reason is not None
  TruncationReason truncation_reason = TruncationReason::None;

  bool operator==(const DiscoveryResult&) const = default;
};

/// Writes {path, depth, jsonFileCount, childDirNames}, in that order.
void to_json(nlohmann::ordered_json& j, const DirEntry& entry);
/// Writes {entries, truncated, truncationReason}, in that order.
void to_json(nlohmann::ordered_json& j, const DiscoveryResult& result);

/// The monotonic clock a walk measures its time bound with. Abstract so tests can step it; the
/// real implementation is SteadyClock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
};

/// Clock over std::chrono::steady_clock.
class SteadyClock : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
};

/// Walks the folders under `repo_path` breadth-first within `limits`, timed by `clock`, without
/// following symbolic links and skipping hidden folders and `excluded_names` (exact match).
/// Fails with `process` only when the repository path cannot be resolved or is no folder;
/// reaching a bound gives the entries found so far, truncated with the reason.
Result<DiscoveryResult> list_locale_layout_candidates_bounded_with(
    Clock& clock, const std::string& repo_path, std::vector<std::string> excluded_names,
    const DiscoveryLimits& limits);

/// list_locale_layout_candidates_bounded_with on the steady clock.
Result<DiscoveryResult> list_locale_layout_candidates_bounded(
    const std::string& repo_path, std::vector<std::string> excluded_names,
    const DiscoveryLimits& limits);

/// The body of the `list_locale_layout_candidates` command: the walk with kCommandLimits.
Result<DiscoveryResult> list_locale_layout_candidates(const std::string& repo_path,
                                                      std::vector<std::string> excluded_names);

}  // namespace tolvane_lib::locales_discovery
