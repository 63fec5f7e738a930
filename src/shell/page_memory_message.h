#pragma once

namespace tolvane_lib::shell {

/// The message the shell sends the page process's extension to have the page's garbage collected.
inline constexpr const char kCollectGarbageMessage[] = "tolvane.collect-garbage";

}  // namespace tolvane_lib::shell
