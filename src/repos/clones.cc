/*
 * Makes, lists, measures and removes the clones kept under "repos" in the data folder, and cleans
 * up their settings. A new clone is downloaded into a staging folder beside its final place and
 * renamed into it only after gh has succeeded. A process-wide table keyed by clone folder refuses
 * a second clone into the same folder and holds the signal that stops each running one. Removal
 * first makes a plan, while the folder can still be resolved, then deletes the folder and finally
 * purges the settings. The command functions look up folders and the store at once and leave the
 * slow work to a BlockingJob.
 */
#include "repos/clones.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "base/ascii.h"
#include "base/file_access.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "base/rfc3339.h"
#include "core/kv_store.h"
#include "git/git_runner.h"
#include "repos/gh_runner.h"

namespace tolvane_lib::clones {

namespace fs = std::filesystem;
using nlohmann::json;

void to_json(nlohmann::ordered_json& j, const ManagedCloneRecord& record) {
  j = nlohmann::ordered_json::object();
  j["owner"] = record.owner;
  j["name"] = record.name;
  j["displayName"] = record.display_name;
  j["sourceUrl"] = record.source_url;
  j["addedAt"] = record.added_at;
  j["lastOpenedAt"] = record.last_opened_at;
  // The member is left out when there is no last project, not written as null. read_record accepts
  // both.
  if (record.last_project) j["lastProject"] = *record.last_project;
}

// Reads a record from either of two shapes: an object with named members, or an array with the
// same values by position. One missing or non-text required value rejects the whole record, while
// a last project that is absent or null just stays unset.
std::optional<ManagedCloneRecord> read_record(const json& value) {
  static constexpr const char* kMembers[] = {"owner",     "name",    "displayName",
                                             "sourceUrl", "addedAt", "lastOpenedAt"};
  std::vector<std::string> texts;
  std::optional<std::string> last_project;
  if (value.is_object()) {
    for (const char* member : kMembers) {
      auto it = value.find(member);
      if (it == value.end() || !it->is_string()) return std::nullopt;
      texts.push_back(it->get<std::string>());
    }
    if (auto it = value.find("lastProject"); it != value.end() && !it->is_null()) {
      if (!it->is_string()) return std::nullopt;
      last_project = it->get<std::string>();
    }
  } else if (value.is_array() && (value.size() == 6 || value.size() == 7)) {
    // Six elements mean a record without a last project. A seventh holds it and may be null.
    for (std::size_t i = 0; i < 6; ++i) {
      if (!value[i].is_string()) return std::nullopt;
      texts.push_back(value[i].get<std::string>());
    }
    if (value.size() == 7 && !value[6].is_null()) {
      if (!value[6].is_string()) return std::nullopt;
      last_project = value[6].get<std::string>();
    }
  } else {
    return std::nullopt;
  }
  // Both shapes fill `texts` in the order of kMembers, which must stay the order of the struct's
  // first six fields.
  return ManagedCloneRecord{texts[0], texts[1], texts[2], texts[3], texts[4], texts[5],
                            std::move(last_project)};
}

// Changes only A to Z, whatever the locale. Bytes of multi-byte UTF-8 characters pass through as
// they are, so the result is the same on each machine and can be used in folder names.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Folds case in the same way as clone_path_for, so two spellings that count as the same clone also
// share one folder.
bool same_clone(std::string_view owner_a, std::string_view name_a, std::string_view owner_b,
                std::string_view name_b) {
  return ascii_lower(owner_a) == ascii_lower(owner_b) && ascii_lower(name_a) == ascii_lower(name_b);
}

namespace {

bool is_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Accepts 1 to 39 letters, digits and hyphens, not starting with a hyphen: "a-b" passes, "-ab" and
// "a.b" do not. The result can be neither a path of several parts nor an option on a command line.
bool is_github_owner(std::string_view owner) {
  if (owner.empty() || owner.size() > 39 || !is_alnum(owner.front())) return false;
  for (char c : owner) {
    if (!is_alnum(c) && c != '-') return false;
  }
  return true;
}

bool is_github_name(std::string_view name) {
  // Dots are allowed in a name, so the two names that mean a folder itself and its parent have to
  // be refused separately.
  if (name.empty() || name.size() > 100 || name == "." || name == "..") return false;
  for (char c : name) {
    if (!is_alnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

// The looser rule accepts whatever can be a single folder name, such as one with spaces.
bool is_plain_folder_name(std::string_view name) {
  // The length 2 is given because the set contains a NUL, at which a plain C string would end.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Follows links: a link whose target is gone counts as not existing.
bool exists_following(const fs::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Looks at the entry itself, so a link counts as existing even when its target is gone.
bool exists_as_entry(const fs::path& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

/// The clones this process is making, by clone folder, each with the signal that stops it.
class ClonesInFlight {
 public:
  // Returns null when the path is already claimed, leaving the earlier claim untouched. The lock
  // is held from the insertion until the signal is set, so no other method sees the null
  // placeholder.
  std::shared_ptr<process::StopSignal> claim(const std::string& path) {
    std::lock_guard lock(mu_);
    auto [it, inserted] = running_.try_emplace(path, nullptr);
    if (!inserted) return nullptr;
    it->second = std::make_shared<process::StopSignal>();
    // A clone that starts during shutdown gets a signal that is already stopped, so it ends early
    // instead of outliving stop_all.
    if (stopping_) it->second->stop();
    return it->second;
  }
  void release(const std::string& path) {
    {
      // The lock ends with this block, before the notification, so a woken stop_all does not run
      // straight into a held mutex.
      std::lock_guard lock(mu_);
      running_.erase(path);
    }
    ended_.notify_all();
  }
  // Only asks the clone to stop. Its entry stays until the clone has cleaned up and its claim is
  // released, so the folder can't be claimed again in between.
  bool stop(const std::string& path) {
    std::lock_guard lock(mu_);
    auto it = running_.find(path);
    if (it == running_.end()) return false;
    it->second->stop();
    return true;
  }
  bool running(const std::string& path) {
    std::lock_guard lock(mu_);
    return running_.count(path) != 0;
  }
  /// Stops every clone, and those that start from now on, and waits up to `limit` for them to end.
  bool stop_all(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    stopping_ = true;
    for (auto& [path, signal] : running_) signal->stop();
    // Waiting gives up the mutex, which lets release() erase entries meanwhile. The result is
    // false when the limit passes with a clone still running.
    return ended_.wait_for(lock, limit, [this] { return running_.empty(); });
  }

 private:
  std::mutex mu_;
  std::condition_variable ended_;
  std::map<std::string, std::shared_ptr<process::StopSignal>> running_;
  bool stopping_ = false;
};

ClonesInFlight& clones_in_flight() {
  static ClonesInFlight in_flight;
  return in_flight;
}

// Holds a folder's entry in the table for as long as it lives, so each way out of add_clone_with
// releases it. Check held() before using signal(), which dereferences a null pointer when the
// claim was refused.
class InFlightClaim {
 public:
  explicit InFlightClaim(std::string path) : path_(std::move(path)) {
    signal_ = clones_in_flight().claim(path_);
  }
  ~InFlightClaim() {
    // A refused claim must not release anything: the entry under this path belongs to the clone
    // that got there first.
    if (signal_) clones_in_flight().release(path_);
  }
  InFlightClaim(const InFlightClaim&) = delete;
  InFlightClaim& operator=(const InFlightClaim&) = delete;
  bool held() const { return signal_ != nullptr; }
  const process::StopSignal& signal() const { return *signal_; }

 private:
  std::string path_;
  std::shared_ptr<process::StopSignal> signal_;
};

/// Turns git's progress output into its latest line: git rewrites a line with "\r" as it goes
/// and ends it with "\n".
class ProgressLines {
 public:
  explicit ProgressLines(const Progress& report) : report_(report) {}
  // Pieces may end anywhere in a line, so the unfinished part waits in line_ for the next call.
  // For example, "10%\r1" followed by "0%\r20%\n" reports "10%" and "20%": the second "10%" equals
  // the last report and is dropped.
  void feed(std::string_view piece) {
    if (!report_) return;
    for (char c : piece) {
      if (c != '\r' && c != '\n') {
        // Bytes past the limit are dropped, but the line still ends only at its terminator, so the
        // rest of a long line is not taken for a new one.
        if (line_.size() < kMaxLine) line_ += c;
        continue;
      }
      std::string text(ascii::trim(line_));
      line_.clear();
      if (text.empty() || text == last_) continue;
      last_ = text;
      // Decoding comes last because the text may hold invalid UTF-8, or a character cut in two by
      // the length limit. last_ keeps the raw bytes, which is what the next line is compared with.
      report_(utf8::decode_lossy_owned(std::move(text)));
    }
  }

 private:
  static constexpr std::size_t kMaxLine = 400;
  // Only a reference is kept, so the callback must outlive this object.
  const Progress& report_;
  std::string line_;
  std::string last_;
};

/// Creates `folder` and its missing ancestors; true in `created` when `folder` itself is new.
Result<Unit> create_folders(const fs::path& folder, bool& created) {
  // Has to be looked up before the folders are made; afterwards the answer would be the same in
  // both cases.
  created = !exists_as_entry(folder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return unexpected(AppError::io(folder.string(), os_error_text(ec.value())));
  return Unit{};
}

}  // namespace

// The GitHub rule is used for adding and cancelling, where the name has to exist on GitHub. Sizes
// and removal use the plain rule, which only asks for single folder names.
Result<Unit> check_owner_and_name(std::string_view owner, std::string_view name, NameRule rule) {
  bool ok = rule == NameRule::GitHub ? is_github_owner(owner) && is_github_name(name)
                                     : is_plain_folder_name(owner) && is_plain_folder_name(name);
  if (ok) return Unit{};
  return unexpected(AppError::unexpected("Invalid repository owner or name: " + std::string(owner) +
                                         "/" + std::string(name)));
}

// Acme/My.App becomes repos/acme/my.app, so spellings that differ only in case lead to the same
// folder. The names must have been checked first, since they are joined to the path as they are.
fs::path clone_path_for(const fs::path& data_dir, std::string_view owner, std::string_view name) {
  return data_dir / "repos" / ascii_lower(owner) / ascii_lower(name);
}

Result<fs::path> clone_folder(const fs::path& data_dir, std::string_view owner,
                              std::string_view name, NameRule rule) {
  auto checked = check_owner_and_name(owner, name, rule);
  if (!checked) return unexpected(std::move(checked).error());
  fs::path folder = clone_path_for(data_dir, owner, name);
  // Belt and braces: the checked names can only make exactly two levels under "repos".
  if (folder.parent_path().parent_path() != data_dir / "repos") {
    return unexpected(AppError::unexpected("Invalid repository owner or name: " +
                                           std::string(owner) + "/" + std::string(name)));
  }
  return folder;
}

Expected<Unit, tree::TreeError> remove_clone_tree(const fs::path& folder) {
  // The owner folder is followed: a link there keeps the owner's clones on another disk and
  // belongs to the user, not to this clone. Below it nothing is followed.
  return tree::remove_tree_below(folder.parent_path(), {folder.filename().string()});
}

// The staging folder shares the clone's parent, so the final step can be a rename within one
// folder and needs no copying.
fs::path staging_folder_for(const fs::path& folder) {
  return folder.parent_path() / (folder.filename().string() + std::string(kStagingSuffix));
}

namespace {

/// Deletes what a clone that did not finish left in the owner folder: its staging folder, and
/// the owner folder itself when this clone made it and nothing else is in it.
void discard_staging(const fs::path& staging, bool owner_created) {
  (void)remove_clone_tree(staging);
  // Must come after the staging folder is deleted. rmdir refuses a folder that isn't empty, so the
  // owner's other clones stay.
  if (owner_created) (void)rmdir(staging.parent_path().c_str());
}

}  // namespace

// Makes the clone, or adopts a finished one already in place, and returns its record without
// storing it. The checks that need no network come first, and a failed or stopped clone leaves
// nothing in the clone folder.
Result<ManagedCloneRecord> add_clone_with(const process::Process& process, const fs::path& data_dir,
                                          const std::string& owner, const std::string& name,
                                          const std::string& source_url,
                                          const std::vector<ManagedCloneRecord>& existing,
                                          const Clock& clock, const Progress& progress) {
  auto folder = clone_folder(data_dir, owner, name, NameRule::GitHub);
  if (!folder) return unexpected(std::move(folder).error());
  for (const ManagedCloneRecord& record : existing) {
    if (same_clone(record.owner, record.name, owner, name)) {
      return unexpected(AppError::clone_already_exists(owner, name));
    }
  }
  const fs::path& path = *folder;
  const std::string path_text = path.string();
  // A second add of a folder still being cloned would race the first one's staging folder.
  InFlightClaim claim(path_text);
  if (!claim.held()) return unexpected(AppError::clone_already_exists(owner, name));

  // Only a finished clone is ever moved into the clone folder, so one found there is adopted.
  if (!(exists_following(path) && exists_as_entry(path / ".git"))) {
    const fs::path owner_folder = path.parent_path();
    bool owner_created = false;
    auto made = create_folders(owner_folder, owner_created);
    if (!made) return unexpected(std::move(made).error());
    const fs::path staging = staging_folder_for(path);
    // What an interrupted clone of this repository left behind.
    (void)remove_clone_tree(staging);

    // Declared before the options because their callback refers to it, and it must last until gh
    // has ended.
    ProgressLines lines(progress);
    process::RunOptions options = gh_runner::clone_options(
        git_runner::clone_transfer_environment(process, "https://github.com/" + owner + "/" + name));
    options.stop = &claim.signal();
    options.on_stderr = [&lines](std::string_view piece) { lines.feed(piece); };
    // gh hands what follows "--" to git; --progress makes git report while its output is a pipe,
    // and --origin names the remote "origin", which the app works with, whatever
    // clone.defaultRemoteName says.
    auto run = gh_runner::run_gh(
        process, {"repo", "clone", owner + "/" + name, staging.string(), "--", "--progress", "--origin", "origin"},
        path_text, options);
    // Asked before looking at the result, because a stopped gh may also come back as an error or a
    // non-zero code, and the caller should hear of the cancelling. A clone that finished just as
    // it was stopped is discarded too.
    if (claim.signal().stopped()) {
      discard_staging(staging, owner_created);
      return unexpected(AppError::unexpected(std::string(kCloneCancelled) + owner + "/" + name));
    }
    // Here gh could not be run to its end; the next check is for a gh that ran and reported a
    // failure.
    if (!run) {
      discard_staging(staging, owner_created);
      return unexpected(std::move(run).error());
    }
    if (run->code != 0) {
      discard_staging(staging, owner_created);
      return unexpected(gh_runner::gh_cli_failure(*run));
    }
    // An empty folder in the way is replaced; one holding anything is someone's and stays.
    if (::rename(staging.c_str(), path.c_str()) != 0) {
      // Saved at once, since the system calls made while cleaning up would overwrite errno.
      const int err = errno;
      discard_staging(staging, false);
      return unexpected(AppError::io(path_text, os_error_text(err)));
    }
  }
  // One reading of the clock serves both times, so a new record has equal addedAt and
  // lastOpenedAt. The record keeps the spelling it was given, although the folder is in lower
  // case.
  std::string now = clock();
  return ManagedCloneRecord{owner, name, owner + "/" + name, source_url, now, now, std::nullopt};
}

// The folder must come from clone_folder: the table compares path texts exactly, and the claims
// were made with its lower-cased form.
bool cancel_clone_of(const fs::path& folder) { return clones_in_flight().stop(folder.string()); }

bool stop_running_clones(std::chrono::milliseconds limit) { return clones_in_flight().stop_all(limit); }

// Clears away staging folders that no clone of this process is using, such as those of a run that
// was cut short. Folders that can't be listed are passed over, and failed deletions are ignored.
void remove_clone_leftovers(const fs::path& data_dir) {
  using file_access::FolderEntry;
  const fs::path repos = data_dir / "repos";
  auto owners = file_access::list_folder(repos);
  if (!owners) return;
  for (const FolderEntry& owner : *owners) {
    if (owner.type != FolderEntry::Type::Folder) continue;
    auto entries = file_access::list_folder(repos / owner.name);
    if (!entries) continue;
    for (const FolderEntry& entry : *entries) {
      const std::string_view entry_name = entry.name;
      if (!entry_name.ends_with(kStagingSuffix)) continue;
      // The table knows clones by their final folder, so the suffix is cut off before asking it.
      const fs::path final_folder =
          repos / owner.name / std::string(entry_name.substr(0, entry_name.size() - kStagingSuffix.size()));
      // A clone of this process is still working in it.
      if (clones_in_flight().running(final_folder.string())) continue;
      (void)remove_clone_tree(repos / owner.name / entry.name);
    }
  }
}

// A root or list of the wrong type gives an empty result, and an unreadable element is skipped, so
// one damaged record doesn't hide the others.
std::vector<ManagedCloneRecord> read_managed_clones(const std::optional<json>& root) {
  std::vector<ManagedCloneRecord> records;
  if (!root || !root->is_object()) return records;
  auto list = root->find("managedClones");
  if (list == root->end() || !list->is_array()) return records;
  for (const json& element : *list) {
    if (auto record = read_record(element)) records.push_back(std::move(*record));
  }
  return records;
}

// Looks at owner and name only, so a record that read_record would reject for another member can
// still be found and removed. A missing member reads as empty text, which equals no checked name.
bool managed_clone_matches(const json& value, std::string_view owner, std::string_view name) {
  if (!value.is_object()) return false;
  auto text_of = [&](const char* member) -> std::string {
    auto it = value.find(member);
    return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  return same_clone(text_of("owner"), text_of("name"), owner, name);
}

namespace {

void erase_prefixed(json& map, const std::string& prefix) {
  if (!map.is_object()) return;
  for (auto it = map.begin(); it != map.end();) {
    if (it.key().compare(0, prefix.size(), prefix) == 0) {
      // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
      it = map.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

// Edits the settings in memory and leaves saving to the caller. Members that are absent or of an
// unexpected type are passed over, so damaged settings do not stop a removal.
void apply_remove_to_root_settings(json& root, const std::string& path_text, std::string_view owner,
                                   std::string_view name) {
  if (!root.is_object()) return;
  // The separator belongs to the prefix, so removing ".../acme/app" leaves the keys of
  // ".../acme/app2" alone.
  const std::string prefix = path_text + "::";
  for (const char* member : {"editorDrafts", "editorViewState", "editorDeletions", "editorDraftBases", "editorDraftAuthors"}) {
    if (auto it = root.find(member); it != root.end()) erase_prefixed(*it, prefix);
  }
  // The header's remembered tab is keyed by the clone path alone.
  if (auto tabs = root.find("lastUsedHeaderTabByRepo"); tabs != root.end() && tabs->is_object()) tabs->erase(path_text);
  if (auto store = root.find("prViewedStore"); store != root.end() && store->is_object()) {
    if (auto scopes = store->find("scopes"); scopes != store->end()) erase_prefixed(*scopes, prefix);
  }
  if (auto clones = root.find("managedClones"); clones != root.end() && clones->is_array()) {
    // The other elements move over in their old order, including those that read_record could not
    // read.
    json kept = json::array();
    for (json& element : *clones) {
      if (!managed_clone_matches(element, owner, name)) kept.push_back(std::move(element));
    }
    *clones = std::move(kept);
  }
}

// Gathers everything the removal needs to know before anything is deleted, and changes nothing
// itself.
Result<RemovalPlan> plan_removal(const fs::path& data_dir, const std::string& owner,
                                 const std::string& name) {
  auto folder = clone_folder(data_dir, owner, name, NameRule::PlainFolder);
  if (!folder) return unexpected(std::move(folder).error());
  RemovalPlan plan{owner, name, *folder, {folder->string()}};
  // The wizard keys the configuration by the canonical folder; that can only be known while
  // the folder still exists.
  std::string canonical = local_config::canonicalize_repo_path(folder->string());
  // The two differ when a link is part of the path, for example an owner folder that lives on
  // another disk. Equal paths are kept once.
  if (canonical != plan.config_keys.front()) plan.config_keys.push_back(std::move(canonical));
  return plan;
}

namespace {

Result<Unit> delete_clone_folder(const RemovalPlan& plan, const RemoveTree& remove) {
  auto removed = remove(plan.folder);
  // A folder that is already gone counts as deleted, so the settings of a clone someone removed by
  // hand can still be purged.
  if (!removed && removed.error().error != ENOENT) {
    return unexpected(AppError::io(plan.folder.string(), os_error_text(removed.error().error)));
  }
  return Unit{};
}

// Runs only after the folder has been deleted. All edits go into the store first and are saved
// once at the end.
Result<Unit> purge_clone_settings(const RemovalPlan& plan, local_config::StoreOps& store) {
  for (const std::string& key : plan.config_keys) local_config::remove_entry(key, store);
  json root = store.get("root").value_or(json(nullptr));
  apply_remove_to_root_settings(root, plan.folder.string(), plan.owner, plan.name);
  store.set("root", std::move(root));
  auto saved = store.save();
  if (!saved) {
    return unexpected(AppError::io(kSettingsStoreFile, "save settings store: " + saved.error()));
  }
  return Unit{};
}

}  // namespace

Result<Unit> remove_planned_clone_with(const RemovalPlan& plan, const RemoveTree& remove,
                                       local_config::StoreOps& store) {
  auto deleted = delete_clone_folder(plan, remove);
  // When the folder can't be deleted, the settings stay as they were, so the clone is still listed
  // and its removal can be tried again.
  if (!deleted) return deleted;
  return purge_clone_settings(plan, store);
}

Result<Unit> remove_managed_clone_with(const fs::path& data_dir, const std::string& owner,
                                       const std::string& name, local_config::StoreOps& store,
                                       const RemoveTree& remove) {
  auto plan = plan_removal(data_dir, owner, name);
  if (!plan) return unexpected(std::move(plan).error());
  return remove_planned_clone_with(*plan, remove, store);
}

Result<uint64_t> clone_size_bytes(const fs::path& path) {
  const std::string text = path.string();
  struct stat st;
  // lstat does not follow a link, so a link in the clone's place is refused by the next check and
  // its target is not measured.
  if (lstat(path.c_str(), &st) != 0) return unexpected(AppError::io(text, os_error_text(errno)));
  if (!S_ISDIR(st.st_mode)) return unexpected(AppError::io(text, "clone path is not a directory"));
  auto size = tree::walk_size(path);
  if (!size) return unexpected(AppError::io(text, os_error_text(size.error().error)));
  return *size;
}

namespace {

// Hands out a shared pointer to the store, so a job can go on using it after the command has
// returned.
Result<std::shared_ptr<KvStore>> settings_store_of(AppHandle& app) {
  return with_settings_store(
      app, [](std::shared_ptr<KvStore> store) -> Result<std::shared_ptr<KvStore>> { return store; });
}

}  // namespace

Result<BlockingJob<ManagedCloneRecord>> add_clone(AppHandle& app, std::string owner,
                                                            std::string name, std::string source_url,
                                                            ChannelId on_progress) {
  auto data_dir = app_data_dir(app);
  if (!data_dir) return unexpected(std::move(data_dir).error());
  auto store = settings_store_of(app);
  if (!store) return unexpected(std::move(store).error());
  // The records are read when the command is called, not when the job runs. A clone still in
  // progress has no record yet and is caught by its claim on the folder.
  std::vector<ManagedCloneRecord> existing = read_managed_clones((*store)->get("root"));
  std::shared_ptr<Channel> channel = app.channel(on_progress.id);
  return BlockingJob<ManagedCloneRecord>(
      [data_dir = *data_dir, owner = std::move(owner), name = std::move(name),
       source_url = std::move(source_url), existing = std::move(existing), channel] {
        process::SystemProcess process;
        Progress progress = [channel](std::string line) {
          // A page that went away no longer listens; the clone goes on.
          if (channel) (void)channel->send(json{{"text", std::move(line)}}.dump());
        };
        return add_clone_with(process, data_dir, owner, name, source_url, existing,
                              rfc3339::now_text, progress);
      });
}

Result<Unit> cancel_clone(AppHandle& app, std::string owner, std::string name) {
  auto data_dir = app_data_dir(app);
  if (!data_dir) return unexpected(std::move(data_dir).error());
  // Must use the same rule and folder function as add_clone, or the path would not match the one
  // the clone was claimed under.
  auto folder = clone_folder(*data_dir, owner, name, NameRule::GitHub);
  if (!folder) return unexpected(std::move(folder).error());
  // A clone that has just ended has nothing left to stop.
  (void)cancel_clone_of(*folder);
  return Unit{};
}

Result<std::vector<ManagedCloneRecord>> list_managed_clones(AppHandle& app) {
  return with_settings_store(
      app, [](std::shared_ptr<KvStore> store) -> Result<std::vector<ManagedCloneRecord>> {
        return read_managed_clones(store->get("root"));
      });
}

Result<BlockingJob<uint64_t>> clone_size_bytes_command(AppHandle& app, std::string owner,
                                                                 std::string name) {
  auto data_dir = app_data_dir(app);
  if (!data_dir) return unexpected(std::move(data_dir).error());
  auto folder = clone_folder(*data_dir, owner, name, NameRule::PlainFolder);
  if (!folder) return unexpected(std::move(folder).error());
  // The job runs after this function has returned, so it takes its own copy of the folder.
  return BlockingJob<uint64_t>([folder = *folder] { return clone_size_bytes(folder); });
}

// The deletion is passed in, so a caller can supply its own way to remove the tree. Bad names and
// an unavailable store are reported at once, before a job exists.
Result<BlockingJob<Unit>> remove_managed_clone_using(AppHandle& app, std::string owner,
                                                               std::string name, RemoveTree remove) {
  auto data_dir = app_data_dir(app);
  if (!data_dir) return unexpected(std::move(data_dir).error());
  auto store = settings_store_of(app);
  if (!store) return unexpected(std::move(store).error());
  auto plan = plan_removal(*data_dir, owner, name);
  if (!plan) return unexpected(std::move(plan).error());
  return BlockingJob<Unit>(
      [plan = std::move(*plan), store = std::move(*store), remove = std::move(remove)]() -> Result<Unit> {
        // The tree is deleted before the store is locked, since that can take long and would keep
        // other users of the settings waiting.
        auto deleted = delete_clone_folder(plan, remove);
        if (!deleted) return deleted;
        // One uninterrupted read-edit-set-save of the shared store.
        return store->with_lock([&](KvStore& locked) {
          local_config::KvStoreOps ops(locked);
          return purge_clone_settings(plan, ops);
        });
      });
}

Result<BlockingJob<Unit>> remove_managed_clone(AppHandle& app, std::string owner,
                                                         std::string name) {
  return remove_managed_clone_using(app, std::move(owner), std::move(name), remove_clone_tree);
}

}  // namespace tolvane_lib::clones
