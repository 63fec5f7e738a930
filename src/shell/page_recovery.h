#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvane_lib::shell {

/// How the page's process ended, as the engine reports it.
enum class PageEnd { Crashed, ExceededMemoryLimit, TerminatedByApi };

/// "crashed", "exceeded memory limit" or "terminated by API".
std::string_view page_end_name(PageEnd end);

/// Decides whether the window loads its page again after the page's process ended, so that the
/// user gets the interface back instead of a blank window (the drafts live in the store, so the
/// page finds them again). Only after a crash or the memory limit, never when the program ended
/// the process itself; and not again within kQuietMicroseconds of the last reload, so that a
/// page that crashes while it loads does not loop.
class PageRecovery {
 public:
  static constexpr int64_t kQuietMicroseconds = 10'000'000;

  /// The page's process ended by `end` at `now` (monotonic microseconds). True when the page
  /// is to be loaded again; that reload then starts the quiet time.
  bool reload_after(PageEnd end, int64_t now);

 private:
  std::optional<int64_t> last_reload_;
};

}  // namespace tolvane_lib::shell
