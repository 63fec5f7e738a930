#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"

namespace tolvane_lib::shell {

/// How a channel appears in a call's arguments: this prefix followed by its decimal id.
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

/// The id in a "__CHANNEL__:<id>" text, or nullopt for any other text.
std::optional<uint32_t> parse_channel_ref(std::string_view text);

/// The values sent into one channel and not yet delivered, in send order. Thread-safe.
class ChannelQueue {
 public:
  /// Queues one JSON text; true when the queue was empty, so the caller must schedule a drain.
  bool push(std::string json_text);
  /// Removes and returns every queued value, oldest first.
  std::vector<std::string> take();

 private:
  std::mutex mu_;
  std::vector<std::string> values_;
};

/// The script that hands `values` (valid JSON texts) to the page's channel `id` in one call.
std::string emit_script(uint32_t id, const std::vector<std::string>& values);

/// What the channels need of the web view. The real one is the shell's window.
class ScriptTarget {
 public:
  virtual ~ScriptTarget() = default;
  /// Runs `fn` later on the main thread; callable from any thread; runs in posting order.
  virtual void post(std::function<void()> fn) = 0;
  /// Evaluates `script` in the current page; main thread only.
  virtual void evaluate(const std::string& script) = 0;
};

/// The channels that the current page created, by id. Ids become known when a call carrying
/// them arrives; a new page (navigation, reload) closes every channel of the old one.
class ChannelRegistry {
 public:
  explicit ChannelRegistry(ScriptTarget& target);
  ~ChannelRegistry();

  /// Registers every channel reference among the values of `args` (main thread).
  void register_refs(const nlohmann::json& args);
  /// Closes every channel and forgets their ids: the page they belonged to is gone (main thread).
  void page_changed();
  /// The open channel with `id`, or nullptr when the current page never passed it (any thread).
  std::shared_ptr<Channel> channel(uint32_t id);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tolvane_lib::shell
