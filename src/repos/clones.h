#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "config/local_config.h"
#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/blocking_job.h"
#include "repos/tree.h"

namespace tolvane_lib::clones {

/// One managed clone as the interface stores it.
struct ManagedCloneRecord {
  std::string owner;
  std::string name;
  std::string display_name;
  std::string source_url;
  std::string added_at;
  std::string last_opened_at;
  std::optional<std::string> last_project;

  bool operator==(const ManagedCloneRecord&) const = default;
};

/// Writes {owner, name, displayName, sourceUrl, addedAt, lastOpenedAt, lastProject?} in that
/// order; no lastProject member when there is none.
void to_json(nlohmann::ordered_json& j, const ManagedCloneRecord& record);

/// A stored record: an object with the six texts (lastProject a text, null or absent; other
/// members ignored), or an array of six or seven texts in member order; nothing otherwise.
std::optional<ManagedCloneRecord> read_record(const nlohmann::json& value);

/// `text` with only A–Z turned into a–z: other letters keep their bytes, so no two names that
/// differ outside ASCII share a folder.
std::string ascii_lower(std::string_view text);

/// Same clone: owners equal and names equal, byte by byte with only A–Z folded.
bool same_clone(std::string_view owner_a, std::string_view name_a, std::string_view owner_b,
                std::string_view name_b);

/// How strictly owner and name are checked before a folder is made of them.
enum class NameRule {
  /// A GitHub owner and repository name: what may be cloned.
  GitHub,
  /// Any one plain folder name, so records edited by hand can still be measured and removed.
  PlainFolder,
};

/// `unexpected` "Invalid repository owner or name: owner/name" unless both pass `rule`.
Result<Unit> check_owner_and_name(std::string_view owner, std::string_view name, NameRule rule);

/// <data>/repos/<owner lower-cased>/<name lower-cased> (ASCII only); only for checked names.
std::filesystem::path clone_path_for(const std::filesystem::path& data_dir, std::string_view owner,
                                     std::string_view name);

/// Checks owner and name under `rule`, then their clone folder; it lies exactly two levels
/// under <data>/repos.
Result<std::filesystem::path> clone_folder(const std::filesystem::path& data_dir,
                                           std::string_view owner, std::string_view name,
                                           NameRule rule);

using Clock = std::function<std::string()>;
/// Receives git's latest progress line while a clone runs.
using Progress = std::function<void(std::string line)>;

/// Ends the name of the folder a clone is made in, beside its clone folder; no repository name
/// holds a "+", so it is never a clone of its own.
inline constexpr std::string_view kStagingSuffix = "+cloning";
/// The start of the `unexpected` message of a clone that was cancelled, then owner/name.
inline constexpr std::string_view kCloneCancelled = "Clone cancelled: ";

/// The folder a clone of `folder` is made in before it is moved into place.
std::filesystem::path staging_folder_for(const std::filesystem::path& folder);

/// Clones owner/name with `gh repo clone` into a staging folder beside its clone folder and moves
/// it into place once gh succeeded, or adopts a clone folder that already holds ".git"; the new
/// record stamped with `clock`. git's progress goes to `progress` as it comes. A record of the
/// same clone in `existing`, or a clone of the same folder still running in this process, is
/// `clone_already_exists`. Before cloning, a staging folder left by an interrupted clone is
/// deleted. A clone that fails or is cancelled (`unexpected` kCloneCancelled + owner/name) leaves
/// nothing: the staging folder goes, and the owner folder if this call made it and it is empty. A
/// clone folder in the way that is not empty stays and the add fails with `io`.
Result<ManagedCloneRecord> add_clone_with(const process::Process& process,
                                          const std::filesystem::path& data_dir,
                                          const std::string& owner, const std::string& name,
                                          const std::string& source_url,
                                          const std::vector<ManagedCloneRecord>& existing,
                                          const Clock& clock, const Progress& progress = {});

/// Stops the running clone of `folder`; false when none runs.
bool cancel_clone_of(const std::filesystem::path& folder);

/// Stops every running clone, and any that starts later, and waits up to `limit` for them to
/// have cleaned up; false when some still ran at the end.
bool stop_running_clones(std::chrono::milliseconds limit);

/// Deletes the staging folders under <data>/repos that no clone of this process works in: what
/// clones interrupted by the end of an earlier run left.
void remove_clone_leftovers(const std::filesystem::path& data_dir);

/// The records of `managedClones` in `root`, in stored order, skipping what does not read.
std::vector<ManagedCloneRecord> read_managed_clones(const std::optional<nlohmann::json>& root);

/// True when `value` is an object whose owner and name texts (missing or not text: "") denote
/// the clone owner/name.
bool managed_clone_matches(const nlohmann::json& value, std::string_view owner,
                           std::string_view name);

/// Deletes from `root` the clone's records and every editor entry keyed under `path_text` + "::".
void apply_remove_to_root_settings(nlohmann::json& root, const std::string& path_text,
                                   std::string_view owner, std::string_view name);

/// Deletes a clone folder <repos>/<owner>/<name> and everything in it without following a link
/// below the owner folder: a linked clone folder goes as the link; a linked owner folder is
/// followed and stays.
Expected<Unit, tree::TreeError> remove_clone_tree(const std::filesystem::path& folder);

/// Deletes a clone folder (the deletion of remove_managed_clone_with).
using RemoveTree = std::function<Expected<Unit, tree::TreeError>(const std::filesystem::path&)>;

/// A checked removal: what it deletes, found before anything is deleted.
struct RemovalPlan {
  std::string owner;
  std::string name;
  std::filesystem::path folder;
  /// The local-configuration keys: the folder's text, and its canonical form when that differs.
  std::vector<std::string> config_keys;
};

/// Checks owner and name, builds the clone folder and its canonical configuration key.
Result<RemovalPlan> plan_removal(const std::filesystem::path& data_dir, const std::string& owner,
                                 const std::string& name);

/// Deletes the planned folder (a missing one counts as deleted; another failure is `io` and
/// nothing else changes), then under the store's lock drops the local configurations and the
/// clone's entries of "root" and saves.
Result<Unit> remove_planned_clone_with(const RemovalPlan& plan, const RemoveTree& remove,
                                       local_config::StoreOps& store);

/// plan_removal then remove_planned_clone_with.
Result<Unit> remove_managed_clone_with(const std::filesystem::path& data_dir,
                                       const std::string& owner, const std::string& name,
                                       local_config::StoreOps& store, const RemoveTree& remove);

/// The bytes below the clone folder `path` (see tree::walk_size); `io` {path, message} when it
/// cannot be read, is not a folder ("clone path is not a directory") or an entry fails.
Result<uint64_t> clone_size_bytes(const std::filesystem::path& path);

// Command bodies.

/// Resolves the data folder and the stored records on the task; the clone runs in the gate.
Result<BlockingJob<ManagedCloneRecord>> add_clone(AppHandle& app, std::string owner,
                                                            std::string name, std::string source_url,
                                                            ChannelId on_progress);
/// Stops the running clone of owner/name, if one runs; its add_clone then fails as cancelled.
Result<Unit> cancel_clone(AppHandle& app, std::string owner, std::string name);
/// The stored records, in stored order.
Result<std::vector<ManagedCloneRecord>> list_managed_clones(AppHandle& app);
/// Checks the names on the task; the walk runs in the gate.
Result<BlockingJob<uint64_t>> clone_size_bytes_command(AppHandle& app, std::string owner,
                                                                 std::string name);
/// Plans on the task; the deletion and the store edit run in the gate, so a large clone does
/// not hold a task worker. `remove` is the deletion (tests hold it).
Result<BlockingJob<Unit>> remove_managed_clone_using(AppHandle& app, std::string owner,
                                                               std::string name, RemoveTree remove);
Result<BlockingJob<Unit>> remove_managed_clone(AppHandle& app, std::string owner,
                                                         std::string name);

}  // namespace tolvane_lib::clones
