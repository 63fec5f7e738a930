/*
 * Runs the folder walk over real temporary trees and compares the entries, their order and the
 * truncation state. Tree creates a repository from a list of paths, walk runs the bounded function
 * on it with wide limits unless a test narrows them, and paths_of and find pick out the parts to
 * compare. The stepped time cases pass a SteppingClock straight to the function that takes a
 * clock, so their outcome depends on how often the clock is read and not on the machine's speed.
 */
#include "config/locales_discovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "base/os_error.h"
#include "support/temp_dir.h"

namespace tolvane_lib::locales_discovery {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tolvane_tests::TempDir;

// One hour, 100000 folders and depth 100 lie far beyond the trees built here, so these bounds do
// not truncate a walk.
constexpr DiscoveryLimits kWide{std::chrono::hours(1), 100000, 100};

/// A clock that moves on by `step` every time it is read.
class SteppingClock : public Clock {
 public:
  explicit SteppingClock(std::chrono::nanoseconds step) : step_(step) {}
  std::chrono::steady_clock::time_point now() override {
    // The old time is returned before stepping. The walk's first reading is its start, so its
    // first check sees one step elapsed, its second two, and so on.
    auto t = t_;
    t_ += step_;
    return t;
  }

 private:
  std::chrono::steady_clock::time_point t_{};
  std::chrono::nanoseconds step_;
};

/// A repository folder built from relative paths: a trailing "/" makes a folder, else a file.
class Tree {
 public:
  explicit Tree(const std::vector<std::string>& items) {
    for (const std::string& item : items) add(item);
  }
  void add(const std::string& item) {
    // nested(0) gives an empty string, which must add nothing; otherwise the file branch would try
    // to write to the root folder itself.
    if (item.empty()) return;
    if (item.ends_with('/')) {
      // Missing parents are created too, so "alpha/x/" needs no "alpha/" before it, and a folder
      // that is already there is no error.
      fs::create_directories(root() / item);
    } else {
      tolvane_tests::write_text(root() / item, "{}");
    }
  }
  const fs::path& root() const { return dir_.path(); }
  std::string path() const { return root().string(); }

 private:
  TempDir dir_{"tolvane-discovery"};
};

Result<DiscoveryResult> walk(const Tree& tree, std::vector<std::string> excluded = {},
                             DiscoveryLimits limits = kWide) {
  return list_locale_layout_candidates_bounded(tree.path(), std::move(excluded), limits);
}

std::vector<std::string> paths_of(const DiscoveryResult& result) {
  std::vector<std::string> paths;
  for (const DirEntry& entry : result.entries) paths.push_back(entry.path);
  return paths;
}

// The pointer leads into `result.entries`, so it is valid only while that result lives unchanged;
// null means that the path was not visited.
const DirEntry* find(const DiscoveryResult& result, const std::string& path) {
  for (const DirEntry& entry : result.entries) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

/// Folder "a/b/c/…" with `levels` nested folders under the root.
std::string nested(int levels) {
  std::string path;
  // Level i is named by the letter i places after 'a', so nested(3) gives "a/b/c/". The final
  // slash makes Tree create a folder rather than a file.
  for (int i = 0; i < levels; ++i) path += std::string(1, static_cast<char>('a' + i)) + "/";
  return path;
}

TEST(LocalesDiscoveryTest, EmptyRepositoryHasOnlyTheRoot) {
  Tree tree({});
  auto result = walk(tree);
  ASSERT_TRUE(result) << to_json(result.error());
  // Even an empty repository yields one entry, because the root itself is listed: path "", depth
  // 0, no files and no children.
  EXPECT_EQ(*result, (DiscoveryResult{{DirEntry{"", 0, 0, {}}}, false, TruncationReason::None}));
}

TEST(LocalesDiscoveryTest, VisitsBreadthFirstInByteOrder) {
  Tree tree({"alpha/x/", "alpha/b/", "Zeta/", "locales/en-GB/", "locales/en/", "locales/de/",
             "alpha/x/deep/"});
  auto result = walk(tree);
  ASSERT_TRUE(result);
  // Upper-case letters sort before lower-case ones in byte order, so "Zeta" precedes "alpha", and
  // a prefix such as "en" precedes "en-GB". "alpha/x/deep" comes last, after the folders under
  // "locales", because it is the only one at depth 3.
  EXPECT_EQ(paths_of(*result),
            (std::vector<std::string>{"", "Zeta", "alpha", "locales", "alpha/b", "alpha/x",
                                      "locales/de", "locales/en", "locales/en-GB",
                                      "alpha/x/deep"}));
  const std::vector<std::tuple<std::string, uint32_t, std::vector<std::string>>> cases = {
      {"", 0, {"Zeta", "alpha", "locales"}},
      {"alpha", 1, {"b", "x"}},
      {"locales", 1, {"de", "en", "en-GB"}},
      {"alpha/x", 2, {"deep"}},
      {"alpha/x/deep", 3, {}},
  };
  for (const auto& [path, depth, children] : cases) {
    const DirEntry* entry = find(*result, path);
    ASSERT_NE(entry, nullptr) << path;
    EXPECT_EQ(entry->depth, depth) << path;
    EXPECT_EQ(entry->child_dir_names, children) << path;
  }
  EXPECT_FALSE(result->truncated);
}

TEST(LocalesDiscoveryTest, CountsOnlyRegularFilesEndingInJson) {
  // Hidden files count although hidden folders are skipped, so ".json" and ".hidden.json" give 2.
  // "folder.json/" gives 0 because it is a folder.
  const std::vector<std::tuple<std::vector<std::string>, uint32_t>> cases = {
      {{"de.json", "en.json"}, 2},
      {{".json", ".hidden.json"}, 2},
      {{"de.JSON", "de.json5", "json", "de.jso", "notes.txt"}, 0},
      {{"folder.json/"}, 0},
  };
  for (const auto& [items, count] : cases) {
    Tree tree(items);
    auto result = walk(tree);
    ASSERT_TRUE(result);
    // The root is visited first, so it is entry 0; this check guards the index below.
    ASSERT_FALSE(result->entries.empty());
    EXPECT_EQ(result->entries[0].json_file_count, count) << ::testing::PrintToString(items);
  }
}

TEST(LocalesDiscoveryTest, SkipsHiddenAndExcludedFolders) {
  // "node_modules" and "Node_Modules" must be two separate folders here, which takes a file system
  // that tells upper from lower case.
  Tree tree({".git/objects/", ".github/", ".next/", "node_modules/x/", "Node_Modules/",
             "app/node_modules/", "app/dist/", "app/src/", "dist/"});
  // Exclusion applies at every depth, so "app/dist" goes as well as "dist", and it is
  // case-sensitive, so "Node_Modules" stays. With nothing excluded, the folders starting with a
  // dot are still skipped.
  const std::vector<std::tuple<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"node_modules", "dist"},
       {"", "Node_Modules", "app", "app/src"}},
      {{},
       {"", "Node_Modules", "app", "dist", "node_modules", "app/dist", "app/node_modules",
        "app/src", "node_modules/x"}},
  };
  for (const auto& [excluded, paths] : cases) {
    auto result = walk(tree, excluded);
    ASSERT_TRUE(result);
    EXPECT_EQ(paths_of(*result), paths) << ::testing::PrintToString(excluded);
  }
  // An excluded folder must also be missing from its parent's child names, not just from the
  // visited paths.
  auto result = walk(tree, {"node_modules"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->entries[0].child_dir_names,
            (std::vector<std::string>{"Node_Modules", "app", "dist"}));
}

TEST(LocalesDiscoveryTest, DoesNotFollowSymbolicLinks) {
  Tree outside({"secret/", "secret/x.json"});
  Tree tree({"real/", "real/a.json"});
  // The links cover four cases: a folder inside the tree, a folder outside it, an existing JSON
  // file and a missing target.
  fs::create_directory_symlink(tree.root() / "real", tree.root() / "loop");
  fs::create_directory_symlink(outside.root() / "secret", tree.root() / "away");
  fs::create_symlink(tree.root() / "real" / "a.json", tree.root() / "linked.json");
  fs::create_symlink(tree.root() / "missing.json", tree.root() / "dangling.json");

  auto result = walk(tree);
  ASSERT_TRUE(result);
  // The root's count stays 0 despite "linked.json" and "dangling.json", and "real" is its only
  // child, so links count neither as files nor as folders.
  EXPECT_EQ(*result, (DiscoveryResult{{DirEntry{"", 0, 0, {"real"}}, DirEntry{"real", 1, 1, {}}},
                                      false,
                                      TruncationReason::None}));
}

TEST(LocalesDiscoveryTest, RootGivenThroughALinkIsResolved) {
  Tree tree({"locales/en/common.json"});
  TempDir links;
  fs::create_directory_symlink(tree.root(), links.path() / "repo");
  // The repository path is the one place where a link is followed. Entry paths are relative to the
  // resolved root, so the link's own name does not appear in them.
  auto result = list_locale_layout_candidates_bounded((links.path() / "repo").string(), {}, kWide);
  ASSERT_TRUE(result);
  EXPECT_EQ(paths_of(*result), (std::vector<std::string>{"", "locales", "locales/en"}));
}

TEST(LocalesDiscoveryTest, NamesThatAreNotUtf8AreSkipped) {
  Tree tree({"ok/"});
  // The bytes 0xff and 0xfe do not occur in valid UTF-8. The file system has to accept such names,
  // or the set-up itself throws.
  fs::create_directory(tree.root() / "bad\xff");
  tolvane_tests::write_text(tree.root() / "bad\xfe.json", "{}");
  auto result = walk(tree);
  ASSERT_TRUE(result);
  // The JSON count is 0 although the second name ends in ".json", so such a name has to be gone
  // before the suffix is tested.
  EXPECT_EQ(result->entries[0], (DirEntry{"", 0, 0, {"ok"}}));
  EXPECT_EQ(paths_of(*result), (std::vector<std::string>{"", "ok"}));
}

TEST(LocalesDiscoveryTest, StopsDescendingAtTheDepthLimit) {
  struct Case {
    int levels;
    uint32_t max_depth;
    std::size_t entries;
    TruncationReason reason;
  };
  // Each tree is a single chain. With 8 levels and limit 6, the root and depths 1 to 6 give 7
  // entries, and the folder at depth 6 still has a child, hence Depth. With 6 levels the last
  // folder also sits at the limit but has no child, hence None.
  const std::vector<Case> cases = {
      {8, 6, 7, TruncationReason::Depth},
      {6, 6, 7, TruncationReason::None},
      {7, 6, 7, TruncationReason::Depth},
      {3, 1, 2, TruncationReason::Depth},
      {1, 0, 1, TruncationReason::Depth},
      {0, 0, 1, TruncationReason::None},
  };
  for (const Case& c : cases) {
    Tree tree({nested(c.levels)});
    auto result = walk(tree, {}, {1h, 100000, c.max_depth});
    ASSERT_TRUE(result);
    SCOPED_TRACE(::testing::Message() << c.levels << " levels, max depth " << c.max_depth);
    EXPECT_EQ(result->entries.size(), c.entries);
    EXPECT_EQ(result->truncation_reason, c.reason);
    EXPECT_EQ(result->truncated, c.reason != TruncationReason::None);
    const DirEntry& last = result->entries.back();
    // One folder per depth puts the last of n entries at depth n - 1.
    EXPECT_EQ(last.depth, c.entries - 1);
    // The folder that was not entered is still named by its parent, which lets a caller see where
    // the walk was cut.
    EXPECT_EQ(last.child_dir_names.size(), c.reason == TruncationReason::Depth ? 1u : 0u);
  }
  Tree eight({nested(8)});
  auto result = walk(eight, {}, kCommandLimits);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->entries.back(), (DirEntry{"a/b/c/d/e/f", 6, 0, {"g"}}));
}

TEST(LocalesDiscoveryTest, StopsAtTheEntryCap) {
  struct Case {
    std::vector<std::string> items;
    std::size_t max_entries;
    std::vector<std::string> paths;
    TruncationReason reason;
  };
  // With five children and a cap of 3, the root, "a" and "b" fill the cap and "c" is still
  // waiting, hence EntryCap. With two children the queue is empty at exactly 3, hence None. In the
  // last case "a/x" is the folder left waiting.
  const std::vector<Case> cases = {
      {{"e/", "d/", "c/", "b/", "a/"}, 3, {"", "a", "b"}, TruncationReason::EntryCap},
      {{"b/", "a/"}, 3, {"", "a", "b"}, TruncationReason::None},
      {{"a/"}, 0, {}, TruncationReason::EntryCap},
      {{"a/x/", "b/"}, 3, {"", "a", "b"}, TruncationReason::EntryCap},
  };
  for (const Case& c : cases) {
    Tree tree(c.items);
    auto result = walk(tree, {}, {1h, c.max_entries, 6});
    ASSERT_TRUE(result);
    SCOPED_TRACE(::testing::PrintToString(c.items));
    EXPECT_EQ(paths_of(*result), c.paths);
    EXPECT_EQ(result->truncation_reason, c.reason);
    EXPECT_EQ(result->truncated, c.reason != TruncationReason::None);
  }
}

TEST(LocalesDiscoveryTest, StopsWhenTheTimeIsUp) {
  Tree tree({"a/", "b/", "c/"});
  struct Case {
    std::chrono::nanoseconds step;
    std::chrono::nanoseconds max_duration;
    std::vector<std::string> paths;
    TruncationReason reason;
  };
  // With 1 ms steps and a 3 ms bound, the checks see 1 and 2 ms for the root and "a", then 3 ms
  // stops the walk before "b". With 5 ms, the four folders are checked at 1 to 4 ms and the queue
  // runs empty first.
  const std::vector<Case> cases = {
      {0ns, 0ns, {}, TruncationReason::Timeout},
      {1ms, 3ms, {"", "a"}, TruncationReason::Timeout},
      {1ms, 1ms, {}, TruncationReason::Timeout},
      {1ms, 5ms, {"", "a", "b", "c"}, TruncationReason::None},
  };
  for (const Case& c : cases) {
    SteppingClock clock(c.step);
    auto result = list_locale_layout_candidates_bounded_with(clock, tree.path(), {},
                                                             {c.max_duration, 100, 6});
    ASSERT_TRUE(result);
    SCOPED_TRACE(::testing::Message() << c.step.count() << "ns step, " << c.max_duration.count()
                                      << "ns bound");
    EXPECT_EQ(paths_of(*result), c.paths);
    EXPECT_EQ(result->truncation_reason, c.reason);
  }
  // On the real clock a zero bound stops before the root is listed.
  auto result = walk(tree, {}, {0ns, 100, 6});
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (DiscoveryResult{{}, true, TruncationReason::Timeout}));
}

TEST(LocalesDiscoveryTest, FailsOnlyOnTheRepositoryPath) {
  Tree tree({"file.json", "dir/"});
  // The temporary folder may itself lie behind a link, so the message that shows the resolved path
  // is compared with the canonical root.
  const std::string canonical_root = fs::canonical(tree.root()).string();
  // "missing/.." fails because the path is resolved on the file system and ".." does not simply
  // cancel the name before it. Failed resolution reports the path as passed, while
  // "dir/../file.json" does resolve and is reported in canonical form.
  const std::vector<std::tuple<std::string, std::string>> cases = {
      {tree.path() + "/missing",
       "could not canonicalize " + tree.path() + "/missing: " + os_error_text(ENOENT)},
      {tree.path() + "/missing/..",
       "could not canonicalize " + tree.path() + "/missing/..: " + os_error_text(ENOENT)},
      {tree.path() + "/file.json/x",
       "could not canonicalize " + tree.path() + "/file.json/x: " + os_error_text(ENOTDIR)},
      {tree.path() + "/dir/../file.json", canonical_root + "/file.json is not a directory"},
      {"", "could not canonicalize : " + os_error_text(ENOENT)},
  };
  for (const auto& [path, summary] : cases) {
    auto result = list_locale_layout_candidates_bounded(path, {}, kWide);
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error(), AppError::process("list_locale_layout_candidates", std::nullopt,
                                                summary));
  }
}

TEST(LocalesDiscoveryTest, UnlistableFoldersAreLeftOut) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser from listing";
  Tree tree({"open/", "shut/inner/"});
  ::chmod((tree.root() / "shut").c_str(), 0);
  // The permissions are restored right after the walk and before the assertions, so a failing
  // ASSERT cannot leave the folder locked.
  auto result = walk(tree);
  ::chmod((tree.root() / "shut").c_str(), 0755);
  ASSERT_TRUE(result);
  EXPECT_EQ(paths_of(*result), (std::vector<std::string>{"", "open"}));
  // "shut" is still named, because the root's listing shows it; only its own listing fails, so it
  // has no entry and "inner" is not reached.
  EXPECT_EQ(result->entries[0].child_dir_names, (std::vector<std::string>{"open", "shut"}));

  ::chmod(tree.root().c_str(), 0);
  // Resolving the root and reading its type need no permission on the root itself, so the walk
  // succeeds with no entries and without truncation.
  auto root = walk(tree);
  ::chmod(tree.root().c_str(), 0755);
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, (DiscoveryResult{{}, false, TruncationReason::None}));
}

TEST(LocalesDiscoveryTest, JsonKeepsTheDeclaredFieldOrder) {
  // The texts are compared whole, so key order matters. 4294967295 is the largest uint32_t, the
  // value at which the file count stops, and must be written unsigned.
  const std::vector<std::tuple<DiscoveryResult, std::string>> cases = {
      {DiscoveryResult{{DirEntry{"", 0, 1, {"locales"}}, DirEntry{"locales", 1, 0, {"de", "en"}}},
                       false,
                       TruncationReason::None},
       R"({"entries":[{"path":"","depth":0,"jsonFileCount":1,"childDirNames":["locales"]},)"
       R"({"path":"locales","depth":1,"jsonFileCount":0,"childDirNames":["de","en"]}],)"
       R"("truncated":false,"truncationReason":"none"})"},
      {DiscoveryResult{{}, true, TruncationReason::Timeout},
       R"({"entries":[],"truncated":true,"truncationReason":"timeout"})"},
      {DiscoveryResult{{}, true, TruncationReason::EntryCap},
       R"({"entries":[],"truncated":true,"truncationReason":"entry_cap"})"},
      {DiscoveryResult{{DirEntry{"a", 6, 4294967295u, {}}}, true, TruncationReason::Depth},
       R"({"entries":[{"path":"a","depth":6,"jsonFileCount":4294967295,"childDirNames":[]}],)"
       R"("truncated":true,"truncationReason":"depth"})"},
  };
  for (const auto& [result, text] : cases) {
    // The conversion picks up the to_json overloads through argument-dependent lookup, and dump()
    // without an indent gives the compact one-line form.
    EXPECT_EQ(nlohmann::ordered_json(result).dump(), text);
  }
}

}  // namespace
}  // namespace tolvane_lib::locales_discovery
