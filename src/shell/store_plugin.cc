/*
 * Carries out the page's commands on key-value stores, one after another on a worker thread. A
 * call is copied into a queue, taken off by the worker, run against a store, and its result handed
 * to the reply on that same thread. The page first turns a file name into a resource id, which the
 * other commands then use to find the store. The mutex guards only the queue and the stop flag;
 * running a command takes no lock here, so a direct call may overlap the worker.
 */
#include "shell/store_plugin.h"

#include <optional>
#include <string_view>

#include "bridge/args.h"
#include "shell/ipc_router.h"
#include "shell/path_plugin.h"

namespace tolvane_lib::shell {

namespace {

using nlohmann::json;

Reply bad_arg(const std::string& command, const char* arg, const char* expected) {
  return text_failure(args::arg_error(command, arg, std::string("expected ") + expected));
}

// A missing member and one of the wrong type both give nullopt, so callers answer both with the
// same argument error.
std::optional<std::string> string_arg(const json& args, const char* name) {
  const json* v = args::member(args, name);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// A store lives directly in the data folder: a plain name cannot reach a file anywhere else.
bool is_plain_file_name(std::string_view name) {
  // The explicit length 2 keeps the NUL byte in the search set. Without it the literal would end
  // after the slash, and a name such as "a\0b" would pass here but be cut to "a" as a C path.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

StorePlugin::DataDir StorePlugin::default_data_dir() {
  // The environment is read each time the function is called, not when the plugin is built.
  return [] { return app_data_dir_with(process_env()); };
}

StorePlugin::StorePlugin(DataDir data_dir, KvStoreRegistry& registry, ResourceTable& resources)
    : data_dir_(std::move(data_dir)), registry_(registry), resources_(resources) {
  worker_ = std::thread([this] { work_loop(); });
}

StorePlugin::~StorePlugin() {
  {
    // Set under the lock so the worker cannot miss it between testing its condition and going to
    // sleep. The lock is released before the join, since the worker needs it to drain the queue.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

void StorePlugin::handle(const std::string& command, const json& args, ReplyHandle reply) {
  {
    std::lock_guard lock(mu_);
    // Command and arguments are captured by value because the caller's references may be gone when
    // the worker gets here.
    queue_.push_back([this, command, args, reply = std::move(reply)] { reply(run(command, args)); });
  }
  cv_.notify_one();
}

void StorePlugin::work_loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and every queued call has been answered
    auto task = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked while the task runs, so callers can queue more during slow file work and a reply
    // may itself call handle without deadlock.
    lock.unlock();
    task();
    lock.lock();
  }
}

Reply StorePlugin::run(const std::string& command, const json& args) {
  if (command == "load" || command == "get_store") {
    auto path = string_arg(args, "path");
    if (!path || !is_plain_file_name(*path)) return bad_arg(command, "path", "a plain file name");
    auto dir = data_dir_();
    if (!dir) return text_failure(dir.error());
    const std::filesystem::path full = *dir / *path;
    std::shared_ptr<KvStore> store;
    if (command == "load") {
      auto opened = registry_.open(full);
      if (!opened) return text_failure(opened.error());
      store = std::move(*opened);
    } else {
      store = registry_.find(full);
      // A store that is not open is a normal answer, null, not a failure.
      if (!store) return json_success(nullptr);
    }
    // Each successful call adds an entry, so loading one file twice gives two ids for the same
    // store, closed independently.
    return json_success(resources_.add(std::move(store)));
  }

  const json* rid_arg = args::member(args, "rid");
  // The range is checked at 64 bits before narrowing: otherwise -1 would become 4294967295 and
  // 4294967296 would become 0, a different id.
  if (!rid_arg || !rid_arg->is_number_integer() || rid_arg->get<int64_t>() < 0 ||
      rid_arg->get<int64_t>() > UINT32_MAX) {
    return bad_arg(command, "rid", "a resource id");
  }
  const auto rid = rid_arg->get<uint32_t>();
  std::shared_ptr<KvStore> store = resources_.get<KvStore>(rid);
  if (!store) return text_failure("resource id " + std::to_string(rid) + " is not an open store");

  if (command == "get" || command == "has" || command == "delete" || command == "set") {
    auto key = string_arg(args, "key");
    if (!key) return bad_arg(command, "key", "a string");
    if (command == "get") {
      auto value = store->get(*key);
      // The second item tells a stored null, [null, true], from an absent key, [null, false].
      return json_success(json::array({value.value_or(json()), value.has_value()}));
    }
    if (command == "has") return json_success(store->has(*key));
    if (command == "delete") return json_success(store->erase(*key));
    const json* value = args::member(args, "value");
    // Only a missing member is refused; an explicit null is a value and is stored.
    if (!value) return bad_arg(command, "value", "a JSON value");
    store->set(*key, *value);
    return json_success(nullptr);
  }
  if (command == "keys") return json_success(store->keys());
  if (command == "values") return json_success(store->values());
  if (command == "entries") {
    json out = json::array();
    for (auto& [k, v] : store->entries()) out.push_back(json::array({k, std::move(v)}));
    return json_success(out);
  }
  if (command == "length") return json_success(store->length());
  if (command == "clear") {
    store->clear();
    return json_success(nullptr);
  }
  if (command == "reset") {
    store->reset();
    return json_success(nullptr);
  }
  if (command == "reload" || command == "save") {
    auto done = command == "reload" ? store->reload() : store->save();
    if (!done) return text_failure(done.error());
    return json_success(nullptr);
  }
  // Reached only with the id of an open store; an unknown command without one gets the rid error
  // instead.
  return text_failure("Command plugin:store|" + command + " not found");
}

}  // namespace tolvane_lib::shell
