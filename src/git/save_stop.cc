#include "git/save_stop.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "base/text.h"
#include "git/git_runner.h"
#include "git/save_record.h"

namespace tolvane_lib::save_stop {

namespace {

/// The index lock of `repo_path`'s git folder, when it has one.
std::optional<std::string> index_lock_of(const std::string& repo_path) {
  auto record = save_record::record_path(repo_path);
  if (!record) return std::nullopt;
  return (record->parent_path() / "index.lock").string();
}

/// The locks noted while a stopped git of the repository held them.
struct Noted {
  std::mutex mu;
  std::vector<LockIdentity> locks;
};

struct Running {
  std::shared_ptr<process::StopSignal> signal;
  std::shared_ptr<Noted> noted;
  int holders = 0;
};

std::mutex& registry_mutex() {
  static std::mutex mu;
  return mu;
}

std::map<std::string, Running>& registry() {
  static std::map<std::string, Running> running;
  return running;
}

/// The ids of the processes listed in /proc.
std::vector<int> process_ids() {
  std::vector<int> ids;
  DIR* dir = ::opendir("/proc");
  if (!dir) return ids;
  while (const dirent* entry = ::readdir(dir)) {
    int id = 0;
    const std::string_view name(entry->d_name);
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
    if (error == std::errc() && end == name.data() + name.size()) ids.push_back(id);
  }
  ::closedir(dir);
  return ids;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// The process group of `id`, or -1 when it cannot be read.
int group_of(int id) {
  const std::string stat = read_all("/proc/" + std::to_string(id) + "/stat");
  // "pid (comm) state ppid pgrp …": comm may hold spaces and parentheses.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string_view> fields = text::split(std::string_view(stat).substr(close + 2), ' ');
  int group = -1;
  if (fields.size() > 2) std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), group);
  return group;
}

/// True when the process `id` has the file `identity` names open.
bool has_open(int id, const LockIdentity& identity) {
  const std::string fds = "/proc/" + std::to_string(id) + "/fd";
  DIR* dir = ::opendir(fds.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st {};
    if (::stat((fds + "/" + entry->d_name).c_str(), &st) != 0) continue;
    if (st.st_dev == identity.device && st.st_ino == identity.inode) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

/// The parent of `id`, or -1.
int parent_of(int id) {
  const std::string stat = read_all("/proc/" + std::to_string(id) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string_view> fields = text::split(std::string_view(stat).substr(close + 2), ' ');
  int parent = -1;
  if (fields.size() > 1) std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), parent);
  return parent;
}

/// True when `id` runs as a hook of a git whose index is the lock (GIT_INDEX_FILE names it):
/// git hands that to its hooks while it holds the lock closed.
bool hooked_on(int id, const LockIdentity& identity) {
  const std::string base = "/proc/" + std::to_string(id);
  const std::string env_text = read_all(base + "/environ");
  for (std::string_view entry : text::split(env_text, '\0')) {
    if (!entry.starts_with("GIT_INDEX_FILE=")) continue;
    std::string file(entry.substr(15));
    if (!file.starts_with("/")) {
      std::error_code error;
      file = (std::filesystem::read_symlink(base + "/cwd", error) / file).string();
      if (error) return false;
    }
    auto seen = lock_identity(file);
    return seen && seen->device == identity.device && seen->inode == identity.inode;
  }
  return false;
}

/// "git commit" for a command line: the program's name and its first word that is no option.
std::string command_of(int id) {
  const std::string line = read_all("/proc/" + std::to_string(id) + "/cmdline");
  std::vector<std::string_view> words = text::split(line, '\0');
  if (words.empty() || words[0].empty()) return "a program";
  std::string shown(words[0].substr(words[0].rfind('/') == std::string_view::npos ? 0 : words[0].rfind('/') + 1));
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "-c" || words[i] == "-C") {
      ++i;
      continue;
    }
    if (words[i].empty() || words[i].starts_with("-")) continue;
    return shown + " " + std::string(words[i]);
  }
  return shown;
}

/// "git commit (process 1234)" for the program that holds the lock, or none when none is seen.
std::optional<std::string> holder_of(const LockIdentity& identity) {
  for (int id : process_ids()) {
    if (id == ::getpid()) continue;
    if (has_open(id, identity)) return command_of(id) + " (process " + std::to_string(id) + ")";
    if (!hooked_on(id, identity)) continue;
    // The git above the hook (and whatever the hook started) holds it.
    int git = parent_of(id);
    while (git > 1 && hooked_on(git, identity)) git = parent_of(git);
    if (git <= 1) continue;
    return command_of(git) + " (process " + std::to_string(git) + ")";
  }
  return std::nullopt;
}

}  // namespace

std::optional<LockIdentity> lock_identity(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return LockIdentity{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                      static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

bool group_holds(int group, const LockIdentity& identity) {
  for (int id : process_ids()) {
    if (group_of(id) == group && has_open(id, identity)) return true;
  }
  return false;
}

Claim::Claim(std::string repo_path) : repo_path_(std::move(repo_path)) {
  std::lock_guard lock(registry_mutex());
  Running& running = registry()[repo_path_];
  if (!running.signal) {
    auto noted = std::make_shared<Noted>();
    running.noted = noted;
    const std::optional<std::string> lock_path = index_lock_of(repo_path_);
    // The stopped git is frozen: a lock it holds open now is its own, whatever was there before.
    running.signal = std::make_shared<process::StopSignal>([noted, lock_path](int group) {
      if (!lock_path) return;
      auto identity = lock_identity(*lock_path);
      if (!identity || !group_holds(group, *identity)) return;
      std::lock_guard guard(noted->mu);
      noted->locks.push_back(*identity);
    });
  }
  ++running.holders;
  signal_ = running.signal;
}

Claim::~Claim() {
  std::lock_guard lock(registry_mutex());
  auto it = registry().find(repo_path_);
  if (it != registry().end() && --it->second.holders <= 0) registry().erase(it);
}

std::optional<std::string> Claim::settle_lock() const {
  const std::optional<std::string> lock_path = index_lock_of(repo_path_);
  if (!lock_path) return std::nullopt;
  const std::optional<LockIdentity> now = lock_identity(*lock_path);
  if (!now) return std::nullopt;  // git removed its own, or there was none
  std::shared_ptr<Noted> noted;
  {
    std::lock_guard lock(registry_mutex());
    auto it = registry().find(repo_path_);
    if (it != registry().end()) noted = it->second.noted;
  }
  if (noted) {
    std::lock_guard guard(noted->mu);
    for (const LockIdentity& ours : noted->locks) {
      if (ours == *now) {
        // Removed only while it is still the very file our git held.
        if (::unlink(lock_path->c_str()) == 0 || errno == ENOENT) return std::nullopt;
      }
    }
  }
  return *lock_path;
}

std::string held_elsewhere_text(const std::string& lock) {
  const auto identity = lock_identity(lock);
  const auto holder = identity ? holder_of(*identity) : std::nullopt;
  return std::string(git_runner::kStopped) + " Another program holds this clone: " +
         (holder ? *holder : std::string("a git outside the app")) + " has its index lock (" + lock +
         "). It was left alone; let it finish before saving again.";
}

bool stop(const std::string& repo_path) {
  std::lock_guard lock(registry_mutex());
  auto it = registry().find(repo_path);
  if (it == registry().end()) return false;
  it->second.signal->stop();
  return true;
}

Result<Unit> cancel_save(std::string repo_path) {
  (void)stop(repo_path);
  return Unit{};
}

}  // namespace tolvane_lib::save_stop
