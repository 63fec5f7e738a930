#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tolvane_lib::shell {

/// What the shell can ask of the page's engine to give memory back, and the main loop's timer.
/// Abstract so it can be mocked out for tests; the real implementation is WebKitPageMemory.
/// Main thread only.
class PageMemory {
 public:
  virtual ~PageMemory() = default;
  /// Collects the page's script garbage now, at once, and gives the freed memory back to the
  /// system (the engine otherwise waits until the page allocates again, and keeps the pages).
  virtual void collect_garbage() = 0;
  /// Runs `fn` once on the main loop `ms` milliseconds from now.
  virtual void after(unsigned ms, std::function<void()> fn) = 0;
};

/// Gives the page's memory back once after the user leaves a repository for the repository list:
/// there the last editor's data is garbage (the app loads the list as a new page), and nothing
/// allocates to have it collected. Only after kDelayMs, so that a list reached by an in-place
/// route change (the back button) has dropped the file texts it keeps for a quick return
/// (ui/src/locale/localeFiles.ts, ui/src/locale/baseComparison.ts) and so that a quick return
/// finds no collection under way; entering a repository again before then calls it off.
class ReleaseAfterLeaving {
 public:
  /// Longer than the 10 s for which the page keeps the texts of a screen it left.
  static constexpr unsigned kDelayMs = 15000;

  explicit ReleaseAfterLeaving(PageMemory& memory) : memory_(memory) {}
  /// The view's address changed to `uri` (the page's own route changes included).
  void address_changed(std::string_view uri);

 private:
  PageMemory& memory_;
  bool been_in_repository_ = false;
  // Each arming's number; a timer that finds another one was called off.
  uint64_t armed_ = 0;
  bool pending_ = false;
};

/// The path of `uri`: "/repos" for "app://localhost/repos?x#y", "/" for "app://localhost";
/// empty when `uri` names no scheme and host.
std::string_view url_path(std::string_view uri);

}  // namespace tolvane_lib::shell
