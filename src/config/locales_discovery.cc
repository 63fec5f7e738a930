/*
 * Walks a repository's folders breadth-first and reports, for each one it can list, its JSON file
 * count and its eligible child folders. The public entry points lead to one function, which
 * resolves the root and then works through a queue: take a folder, list it, sort its children,
 * record it and queue the children that resolve to a new place inside the root. The time and entry
 * bounds are checked before a folder is listed, whereas the depth bound only keeps its children
 * out of the queue. The to_json overloads turn the result into JSON.
 */
#include "config/locales_discovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <limits>
#include <unordered_set>
#include <utility>

#include "base/file_access.h"
#include "base/os_error.h"
#include "base/posix_path.h"
#include "base/utf8.h"

namespace tolvane_lib::locales_discovery {

namespace {

constexpr std::string_view kCommand = "list_locale_layout_candidates";
constexpr std::string_view kJsonSuffix = ".json";

AppError walk_error(std::string summary) {
  return AppError::process(std::string(kCommand), std::nullopt, std::move(summary));
}

/// Lets the excluded-name set be probed with a listing's name without copying it.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// The canonical path is what gets opened; the relative one is only reported and extended for the
// children.
struct Pending {
  std::string canonical;
  std::string relative;
  uint32_t depth = 0;
};

struct Child {
  std::string name;
  std::string path;
};

/// The folder's JSON file count and eligible child folders, or false when it cannot be listed.
bool list_folder(const std::string& dir, const NameSet& excluded,
                 uint32_t& json_count, std::vector<Child>& children) {
  // Not through a link: the folder was a real folder when its parent was listed; never read
  // through a link that took its place since.
  auto folder = file_access::open_folder(dir, /*follow_link=*/false);
  if (!folder) return false;
  auto entries = file_access::list_folder(std::move(*folder));
  if (!entries) return false;
  for (file_access::FolderEntry& entry : *entries) {
    const std::string_view name = entry.name;
    if (entry.type == file_access::FolderEntry::Type::File) {
      // The match is on exact bytes, so ".json" counts and "de.JSON" does not. At 4294967295 the
      // count stays put, since one more would wrap it to 0.
      if (name.ends_with(kJsonSuffix) && json_count < std::numeric_limits<uint32_t>::max()) {
        ++json_count;
      }
    } else if (entry.type == file_access::FolderEntry::Type::Folder) {
      // A folder dropped here appears neither among its parent's child names nor in the queue.
      if (name.starts_with('.') || excluded.contains(name)) continue;
      std::string path = dir;
      // When the folder is "/" the slash is already there, so the child "srv" becomes "/srv" and
      // not "//srv".
      if (path.back() != '/') path += '/';
      path += name;
      // `name` is a view into `entry.name`, so the path has to be built before the string is moved
      // away.
      children.push_back({std::move(entry.name), std::move(path)});
    }
  }
  return true;
}

}  // namespace

std::string_view reason_text(TruncationReason reason) {
  switch (reason) {
    case TruncationReason::None:
      return "none";
    case TruncationReason::Depth:
      return "depth";
    case TruncationReason::EntryCap:
      return "entry_cap";
    case TruncationReason::Timeout:
      return "timeout";
  }
  return "none";
}

void to_json(nlohmann::ordered_json& j, const DirEntry& entry) {
  j = nlohmann::ordered_json::object();
  j["path"] = entry.path;
  j["depth"] = entry.depth;
  j["jsonFileCount"] = entry.json_file_count;
  j["childDirNames"] = entry.child_dir_names;
}

void to_json(nlohmann::ordered_json& j, const DiscoveryResult& result) {
  j = nlohmann::ordered_json::object();
  j["entries"] = nlohmann::ordered_json::array();
  for (const DirEntry& entry : result.entries) j["entries"].push_back(entry);
  j["truncated"] = result.truncated;
  j["truncationReason"] = reason_text(result.truncation_reason);
}

Result<DiscoveryResult> list_locale_layout_candidates_bounded_with(
    Clock& clock, const std::string& repo_path, std::vector<std::string> excluded_names,
    const DiscoveryLimits& limits) {
  auto root = posix_path::canonical(repo_path);
  if (!root) {
    return unexpected(walk_error("could not canonicalize " + utf8::decode_lossy(repo_path) + ": " +
                                 os_error_text(root.error())));
  }
  struct stat st;
  if (::stat(root->c_str(), &st) != 0) {
    return unexpected(walk_error("could not stat " + utf8::decode_lossy(*root) + ": " +
                                 os_error_text(errno)));
  }
  // A plain file also has a canonical path, so resolving the root does not prove that it is a
  // folder.
  if (!S_ISDIR(st.st_mode)) {
    return unexpected(walk_error(utf8::decode_lossy(*root) + " is not a directory"));
  }

  const auto started = clock.now();
  const NameSet excluded(std::make_move_iterator(excluded_names.begin()),
                         std::make_move_iterator(excluded_names.end()));
  // Starting with the root in the set keeps a child that resolves back to it from being queued
  // again.
  std::unordered_set<std::string> visited{*root};
  std::deque<Pending> queue;
  queue.push_back({*root, "", 0});
  bool below_depth = false;

  DiscoveryResult result;
  TruncationReason reason = TruncationReason::None;
  while (!queue.empty()) {
    Pending folder = std::move(queue.front());
    queue.pop_front();
    // Time is checked between folders, so a listing under way is not interrupted. With `>=` a zero
    // bound stops before the root is listed. This check comes first, so Timeout wins when the
    // entry cap is reached too.
    if (clock.now() - started >= limits.max_duration) {
      reason = TruncationReason::Timeout;
      break;
    }
    // This runs only with a folder still waiting, so a walk that ends with exactly max_entries
    // entries is not truncated.
    if (result.entries.size() >= limits.max_entries) {
      reason = TruncationReason::EntryCap;
      break;
    }

    uint32_t json_count = 0;
    std::vector<Child> children;
    // A folder that cannot be listed gets no entry and does not count as truncation, though its
    // parent still names it.
    if (!list_folder(folder.canonical, excluded, json_count, children)) continue;
    // This order fixes both the reported child names and the order in which the children are
    // queued and visited.
    std::stable_sort(children.begin(), children.end(),
                     [](const Child& a, const Child& b) { return a.name < b.name; });

    DirEntry entry{folder.relative, folder.depth, json_count, {}};
    entry.child_dir_names.reserve(children.size());
    for (const Child& child : children) entry.child_dir_names.push_back(child.name);
    result.entries.push_back(std::move(entry));

    // A folder at the limit is still recorded with its child names; only the descent is skipped.
    // The walk then goes on with the rest of the queue, so the cut is kept as a flag instead of
    // ending the loop.
    if (folder.depth >= limits.max_depth) {
      if (!children.empty()) below_depth = true;
      continue;
    }
    for (Child& child : children) {
      auto resolved = posix_path::canonical(child.path);
      // The child may have changed since the listing, so it is resolved again and dropped if it
      // now leads outside the root.
      if (!resolved || !posix_path::lies_inside(*resolved, *root)) continue;
      if (!visited.insert(*resolved).second) continue;
      // A child of the root has no prefix, so "locales" stays as it is and its child "en" becomes
      // "locales/en".
      std::string relative =
          folder.relative.empty() ? std::move(child.name) : folder.relative + "/" + child.name;
      queue.push_back({std::move(*resolved), std::move(relative), folder.depth + 1});
    }
  }
  // Depth is reported only if the queue ran empty; a walk cut short keeps Timeout or EntryCap.
  if (reason == TruncationReason::None && below_depth) reason = TruncationReason::Depth;
  result.truncated = reason != TruncationReason::None;
  result.truncation_reason = reason;
  return result;
}

Result<DiscoveryResult> list_locale_layout_candidates_bounded(
    const std::string& repo_path, std::vector<std::string> excluded_names,
    const DiscoveryLimits& limits) {
  SteadyClock clock;
  return list_locale_layout_candidates_bounded_with(clock, repo_path, std::move(excluded_names),
                                                    limits);
}

Result<DiscoveryResult> list_locale_layout_candidates(const std::string& repo_path,
                                                      std::vector<std::string> excluded_names) {
  return list_locale_layout_candidates_bounded(repo_path, std::move(excluded_names),
                                               kCommandLimits);
}

}  // namespace tolvane_lib::locales_discovery
