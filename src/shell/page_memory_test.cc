/*
 * Checks when leaving a repository page for the repository list leads to a garbage collection, and
 * how the path is read out of an address. The fake page memory keeps each timer instead of waiting
 * for it, so a test feeds addresses in, confirms that nothing ran yet, and then fires the timers
 * by hand. The collection count is the result that is compared, and it adds up over the life of
 * one fake.
 */
#include "shell/page_memory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tolvane_lib::shell {
namespace {

class FakePageMemory : public PageMemory {
 public:
  void collect_garbage() override { ++collections; }
  void after(unsigned ms, std::function<void()> fn) override { timers.emplace_back(ms, std::move(fn)); }
  /// Runs every timer asked for so far, in order.
  void run_timers() {
    // Moved out before the loop, so a timer that asks for another one adds it to the emptied
    // member and not to the vector being walked; that new timer waits for the next call.
    auto due = std::move(timers);
    timers.clear();
    for (auto& [ms, fn] : due) fn();
  }

  int collections = 0;
  std::vector<std::pair<unsigned, std::function<void()>>> timers;
};

constexpr const char* kEditor = "app://localhost/repo/abc/branch/main/project/web";
constexpr const char* kOverview = "app://localhost/repo/abc";
constexpr const char* kList = "app://localhost/repos";

struct LeavingCase {
  const char* name;
  std::vector<std::string> addresses;
  int collections;
};

TEST(ReleaseAfterLeaving, CollectsOnceAfterARepositoryIsLeftForTheList) {
  const LeavingCase cases[] = {
      {"from the editor", {kEditor, kList}, 1},
      {"from a repository's overview", {kOverview, kList}, 1},
      {"through the start page's redirect", {kEditor, "app://localhost/", kList}, 1},
      {"the same address told twice", {kEditor, kList, kList}, 1},
      {"with a query and a fragment", {kEditor, "app://localhost/repos/?tab=all#top"}, 1},
      {"from the development server", {"http://localhost:1420/repo/abc", "http://localhost:1420/repos"}, 1},
      {"left, returned and left again: only the last leaving", {kEditor, kList, kEditor, kList}, 1},
      {"a return before the collection calls it off", {kEditor, kList, kEditor}, 0},
      {"the list without a repository before it", {"app://localhost/", kList}, 0},
      {"settings, not the list", {kEditor, "app://localhost/settings"}, 0},
      {"a path that only starts like the list", {kEditor, "app://localhost/reposx"}, 0},
      {"a path that only starts like a repository", {"app://localhost/repox/abc", kList}, 0},
      {"still in the repository", {kEditor, kOverview}, 0},
  };
  for (const auto& c : cases) {
    // A fresh fake and tracker per case keep one case's count and remembered addresses out of the
    // next.
    FakePageMemory memory;
    ReleaseAfterLeaving release(memory);
    for (const auto& address : c.addresses) release.address_changed(address);
    EXPECT_EQ(memory.collections, 0) << c.name << ": never at once";
    // Passes for a case that asks for no timer; the final count alone tells whether a timer was
    // needed.
    for (const auto& [ms, fn] : memory.timers) EXPECT_EQ(ms, ReleaseAfterLeaving::kDelayMs) << c.name;
    memory.run_timers();
    EXPECT_EQ(memory.collections, c.collections) << c.name;
  }
}

TEST(ReleaseAfterLeaving, ALaterVisitToTheListNeedsARepositoryInBetween) {
  FakePageMemory memory;
  ReleaseAfterLeaving release(memory);
  for (const char* address : {kEditor, kList}) release.address_changed(address);
  memory.run_timers();
  ASSERT_EQ(memory.collections, 1);
  // Settings and then the list add nothing to the count of 1; only the editor visited again before
  // the list brings it to 2.
  for (const char* address : {"app://localhost/settings", kList}) release.address_changed(address);
  memory.run_timers();
  EXPECT_EQ(memory.collections, 1) << "nothing new was let go";
  for (const char* address : {kEditor, kList}) release.address_changed(address);
  memory.run_timers();
  EXPECT_EQ(memory.collections, 2);
}

TEST(UrlPath, ReadsThePathOfAnAddress) {
  // An address with a host but no path reads as "/", while one without "://" gives an empty text.
  const std::pair<const char*, const char*> cases[] = {
      {"app://localhost/repos", "/repos"},
      {"app://localhost/repos?x=1#y", "/repos"},
      {"app://localhost", "/"},
      {"app://localhost?x", "/"},
      {"http://localhost:1420/repo/a/b", "/repo/a/b"},
      {"about:blank", ""},
      {"", ""},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(url_path(uri), path) << uri;
}

}  // namespace
}  // namespace tolvane_lib::shell
