/*
 * Keeps JSON objects in memory, each backed by a file, and hands out one shared instance per path.
 * With autosave on, a change raises version_ and moves a deadline; a timer thread writes the file
 * once the deadline passes, if saved_version_ shows something pending. A store's mu_ guards its
 * data and versions, timer_mu_ the deadline and stop flag, and code that holds both takes mu_
 * first. KvStoreRegistry has its own mu_, taken before a store's. Disk access goes through KvFs.
 */
#include "core/kv_store.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <system_error>

#include "base/file_access.h"
#include "base/json_depth.h"
#include "base/os_error.h"
#include "logging/logging.h"

namespace tolvane_lib {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kTarget = "tolvane_lib::kv_store";

}  // namespace

Expected<std::optional<std::string>, std::string> RealKvFs::read(const fs::path& path) {
  auto bytes = file_access::read_regular(path, file_access::kNoLimit);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  const file_access::Failure& failure = bytes.error();
  // Only a missing file means that there is no store yet. Any other failure stays an error;
  // otherwise the store would start from defaults and a later save would replace a file that
  // merely could not be read.
  if (failure.kind == file_access::Failure::Kind::Os && failure.error == ENOENT) {
    return std::optional<std::string>();
  }
  return unexpected("read store file " + path.string() + ": " + failure.message());
}

Expected<Unit, std::string> RealKvFs::write_atomic(const fs::path& path, const std::string& bytes) {
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return unexpected("create folder " + dir.string() + ": " + ec.message());
  auto written = file_access::replace(path, bytes, 0666);
  if (!written) return unexpected("replace store file " + path.string() + ": " + written.error().message());
  return Unit{};
}

Expected<bool, std::string> RealKvFs::rename_to_new(const fs::path& from, const fs::path& to) {
  // RENAME_NOREPLACE makes the kernel check and rename in one step, so a file that appears at `to`
  // in the meantime is not overwritten. A taken name gives false, so the caller can try another; a
  // missing `from` is an error.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  return unexpected("rename " + from.string() + " to " + to.string() + ": " + os_error_text(errno));
}

Expected<std::shared_ptr<KvStore>, std::string> KvStore::open(fs::path path, std::shared_ptr<KvFs> fs,
                                                              KvStoreOptions options) {
  auto data = read_file(*fs, path, options.defaults);
  if (!data) return unexpected(std::move(data).error());
  return std::shared_ptr<KvStore>(
      new KvStore(std::move(path), std::move(fs), std::move(options), std::move(*data)));
}

KvStore::KvStore(fs::path path, std::shared_ptr<KvFs> fs, KvStoreOptions options, json data)
    : path_(std::move(path)), fs_(std::move(fs)), options_(std::move(options)), data_(std::move(data)) {}

// Neither mutex may be held during the join: the loop needs timer_mu_ to see stopping_, and it may
// be waiting for mu_ to save. Pending changes are written last, but only with autosave on; without
// it the owner must have called save.
KvStore::~KvStore() {
  {
    std::lock_guard lock(timer_mu_);
    stopping_ = true;
  }
  timer_cv_.notify_all();
  if (timer_.joinable()) timer_.join();
  std::lock_guard lock(mu_);
  // Nobody is left to hear about a failure here; the file keeps its previous contents.
  if (options_.autosave_delay.count() > 0 && version_ != saved_version_) (void)save_locked();
}

Expected<json, std::string> KvStore::read_file(KvFs& fs, const fs::path& path, const json& defaults) {
  auto bytes = fs.read(path);
  if (!bytes) return unexpected(std::move(bytes).error());
  if (!bytes->has_value()) return defaults;
  // Every get copies a value and every save writes it, both recursively: a file nested deeper
  // than this would end the process.
  if (auto at = json_depth::too_deep_at(**bytes)) {
    return unexpected("parse store file " + path.string() + ": " + json_depth::too_deep_message() + " at byte " +
                      std::to_string(*at));
  }
  json parsed;
  try {
    parsed = json::parse(**bytes);
  } catch (const json::parse_error& e) {
    return unexpected("parse store file " + path.string() + ": " + e.what());
  }
  if (!parsed.is_object()) {
    return unexpected("parse store file " + path.string() + ": the top level is not a JSON object");
  }
  return parsed;
}

std::optional<json> KvStore::get(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

void KvStore::set(const std::string& key, json value) {
  std::lock_guard lock(mu_);
  data_[key] = std::move(value);
  changed();
}

bool KvStore::erase(const std::string& key) {
  std::lock_guard lock(mu_);
  bool present = data_.erase(key) > 0;
  if (present) changed();
  return present;
}

bool KvStore::has(const std::string& key) const {
  std::lock_guard lock(mu_);
  return data_.contains(key);
}

// Names come out sorted, as nlohmann::json orders object members by default; values and entries
// follow the same order.
std::vector<std::string> KvStore::keys() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  out.reserve(data_.size());
  for (auto it = data_.begin(); it != data_.end(); ++it) out.push_back(it.key());
  return out;
}

std::vector<json> KvStore::values() const {
  std::lock_guard lock(mu_);
  std::vector<json> out;
  out.reserve(data_.size());
  for (const auto& v : data_) out.push_back(v);
  return out;
}

std::vector<std::pair<std::string, json>> KvStore::entries() const {
  std::lock_guard lock(mu_);
  std::vector<std::pair<std::string, json>> out;
  out.reserve(data_.size());
  for (auto it = data_.begin(); it != data_.end(); ++it) out.emplace_back(it.key(), it.value());
  return out;
}

std::size_t KvStore::length() const {
  std::lock_guard lock(mu_);
  return data_.size();
}

void KvStore::clear() {
  std::lock_guard lock(mu_);
  data_ = json::object();
  changed();
}

void KvStore::reset() {
  std::lock_guard lock(mu_);
  data_ = options_.defaults;
  changed();
}

Expected<Unit, std::string> KvStore::reload() {
  std::lock_guard lock(mu_);
  // Read into a separate value, so a failed read or parse leaves the current data untouched. A
  // missing file is not a failure and yields the defaults; on success unsaved changes are gone.
  auto data = read_file(*fs_, path_, options_.defaults);
  if (!data) return unexpected(std::move(data).error());
  data_ = std::move(*data);
  // The memory now matches the file: nothing is pending.
  ++version_;
  saved_version_ = version_;
  return Unit{};
}

Expected<Unit, std::string> KvStore::save() {
  std::lock_guard lock(mu_);
  return save_locked();
}

json KvStore::snapshot() const {
  std::lock_guard lock(mu_);
  return data_;
}

// mu_ is held from the rename to the reset, so this store cannot save the old data to path_ in
// between. If the rename fails or the name is taken, memory stays as it was. Equal versions
// afterwards stop a deadline that is still running from creating the file again.
Expected<bool, std::string> KvStore::set_aside(const fs::path& to) {
  std::lock_guard lock(mu_);
  auto moved = fs_->rename_to_new(path_, to);
  if (!moved || !*moved) return moved;
  data_ = options_.defaults;
  // The memory now matches the missing file: nothing is pending.
  ++version_;
  saved_version_ = version_;
  return true;
}

// The caller holds mu_, so version_ cannot move between the write and the assignment. A failed
// write leaves saved_version_ behind, and the change stays pending.
Expected<Unit, std::string> KvStore::save_locked() {
  auto written = fs_->write_atomic(path_, data_.dump(2) + "\n");
  if (!written) return written;
  saved_version_ = version_;
  return Unit{};
}

// The caller holds mu_. Each call restarts the wait: with a delay of 100 ms, changes at 0 and 60
// ms give one write at about 160 ms. With a delay of zero only the version moves, and saving is up
// to the caller.
void KvStore::changed() {
  ++version_;
  if (options_.autosave_delay.count() <= 0) return;
  std::lock_guard lock(timer_mu_);
  if (stopping_) return;
  deadline_ = std::chrono::steady_clock::now() + options_.autosave_delay;
  if (!timer_.joinable()) {
    timer_ = std::thread([this] { autosave_loop(); });
  } else {
    timer_cv_.notify_all();
  }
}

void KvStore::autosave_loop() {
  std::unique_lock lock(timer_mu_);
  for (;;) {
    timer_cv_.wait(lock, [&] { return stopping_ || deadline_.has_value(); });
    if (stopping_) return;
    // Each change moves the deadline; write only once it stays put.
    while (!stopping_ && deadline_ && std::chrono::steady_clock::now() < *deadline_) {
      timer_cv_.wait_until(lock, *deadline_);
    }
    if (stopping_) return;
    if (!deadline_) continue;
    // Cleared before unlocking, so a change made during the write sets a fresh deadline that the
    // next round still sees.
    deadline_.reset();
    // changed takes timer_mu_ while holding mu_; keeping timer_mu_ here while waiting for mu_
    // could deadlock.
    lock.unlock();
    Expected<Unit, std::string> result = Unit{};
    {
      std::lock_guard store_lock(mu_);
      if (version_ != saved_version_) result = save_locked();
    }
    // The deadline is gone by now, so a failed write is not tried again until the next change, an
    // explicit save or the destructor.
    if (!result) {
      logging::log(logging::Level::Warn, kTarget, "autosave failed",
                   {{"path", path_.string()}, {"error", result.error()}});
    }
    lock.lock();
  }
}

KvStoreRegistry::KvStoreRegistry(std::shared_ptr<KvFs> fs, KvStoreOptions options)
    : fs_(std::move(fs)), options_(std::move(options)) {}

KvStoreRegistry& KvStoreRegistry::global() {
  static KvStoreRegistry registry;
  return registry;
}

// Gives different spellings of a path one key: weakly_canonical resolves links and dots and
// accepts a file that does not exist yet. absolute goes first because a relative path whose first
// part does not exist would stay relative.
Expected<fs::path, std::string> KvStoreRegistry::resolve(const fs::path& path) {
  if (path.empty()) return unexpected(std::string("store path is empty"));
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return unexpected("resolve store path " + path.string() + ": " + ec.message());
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  if (ec) return unexpected("resolve store path " + path.string() + ": " + ec.message());
  return canonical;
}

Expected<std::shared_ptr<KvStore>, std::string> KvStoreRegistry::open(const fs::path& path) {
  auto resolved = resolve(path);
  if (!resolved) return unexpected(std::move(resolved).error());
  // Held while loading, so two first uses of one path cannot create two instances.
  std::lock_guard lock(mu_);
  if (auto it = stores_.find(*resolved); it != stores_.end()) return it->second;
  auto store = KvStore::open(*resolved, fs_, options_);
  // A failed load is not kept, so the next open tries the file again.
  if (!store) return store;
  stores_.emplace(*resolved, *store);
  return store;
}

std::shared_ptr<KvStore> KvStoreRegistry::find(const fs::path& path) const {
  auto resolved = resolve(path);
  if (!resolved) return nullptr;
  std::lock_guard lock(mu_);
  auto it = stores_.find(*resolved);
  return it == stores_.end() ? nullptr : it->second;
}

Expected<fs::path, std::string> KvStoreRegistry::set_aside(const fs::path& path,
                                                          const std::function<std::string(int)>& name_for) {
  auto resolved = resolve(path);
  if (!resolved) return unexpected(std::move(resolved).error());
  // Held throughout, so no first use can open the file while it moves.
  std::lock_guard lock(mu_);
  auto it = stores_.find(*resolved);
  std::shared_ptr<KvStore> open = it == stores_.end() ? nullptr : it->second;
  // name_for gets 0, 1, 2 and so on up to 99 until a name is free; a real error ends the search at
  // once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path to = resolved->parent_path() / name_for(attempt);
    // An open store must do the move itself, since it also has to reset its memory; otherwise its
    // next save would bring the old contents back.
    auto moved = open ? open->set_aside(to) : fs_->rename_to_new(*resolved, to);
    if (!moved) return unexpected(std::move(moved).error());
    if (*moved) return to;
  }
  return unexpected("set aside " + resolved->string() + ": no free name beside it");
}

}  // namespace tolvane_lib
