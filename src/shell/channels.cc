/*
 * Carries JSON values from their senders to the page that asked for them, batched into one script
 * per drain. Registering a call's arguments creates the channels; send queues a value and posts a
 * drain to the target, which later evaluates one emit script. Registry and channels share one
 * State, whose generation number rises on each page change, so a channel of an earlier page no
 * longer matches and refuses further values.
 */
#include "shell/channels.h"

#include <charconv>

namespace tolvane_lib::shell {

// Guarded by mu. The registry holds the owning pointer and the channels hold weak ones: open owns
// the channels, so strong pointers back would form a cycle that is never freed.
struct ChannelRegistry::State {
  explicit State(ScriptTarget& t) : target(&t) {}
  std::mutex mu;
  ScriptTarget* target;  // null once the registry is gone
  uint64_t generation = 0;
  std::map<uint32_t, std::shared_ptr<Channel>> open;
};

namespace {

class PageChannel : public Channel, public std::enable_shared_from_this<PageChannel> {
 public:
  PageChannel(uint32_t id, uint64_t generation, std::weak_ptr<ChannelRegistry::State> state)
      : id_(id), generation_(generation), state_(std::move(state)) {}

  bool send(std::string json_text) override {
    // The text becomes part of a script: only well-formed JSON may go in.
    if (!nlohmann::json::accept(json_text)) return false;
    auto state = state_.lock();
    if (!state) return false;
    ScriptTarget* target;
    {
      std::lock_guard lock(state->mu);
      if (state->generation != generation_ || !state->target) return false;
      target = state->target;
    }
    if (queue_.push(std::move(json_text))) {
      auto self = shared_from_this();
      // The lambda owns a reference, so the channel lives until its drain even if page_changed
      // drops it from the map first.
      target->post([self] { self->drain(); });
    }
    return true;
  }

 private:
  void drain() {
    // Emptied before the checks, so values left over from a closed page are discarded rather than
    // kept.
    std::vector<std::string> values = queue_.take();
    auto state = state_.lock();
    if (!state || values.empty()) return;
    ScriptTarget* target;
    {
      std::lock_guard lock(state->mu);
      if (state->generation != generation_ || !state->target) return;
      target = state->target;
    }
    target->evaluate(emit_script(id_, values));
  }

  const uint32_t id_;
  const uint64_t generation_;
  const std::weak_ptr<ChannelRegistry::State> state_;
  ChannelQueue queue_;
};

// Looks at values, not at object keys. The arguments themselves are depth 0, so a string nine
// levels down is ignored. Duplicates stay in out.
void collect_refs(const nlohmann::json& value, std::vector<uint32_t>& out, int depth) {
  if (depth > 8) return;
  if (value.is_string()) {
    if (auto id = parse_channel_ref(value.get_ref<const std::string&>())) out.push_back(*id);
  } else if (value.is_object() || value.is_array()) {
    for (const auto& v : value) collect_refs(v, out, depth + 1);
  }
}

}  // namespace

std::optional<uint32_t> parse_channel_ref(std::string_view text) {
  if (!text.starts_with(kChannelPrefix)) return std::nullopt;
  std::string_view digits = text.substr(kChannelPrefix.size());
  uint32_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // Overflow shows up in ec, and trailing characters in end: for "12x" parsing stops at the x,
  // short of the text's end.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return id;
}

bool ChannelQueue::push(std::string json_text) {
  std::lock_guard lock(mu_);
  values_.push_back(std::move(json_text));
  return values_.size() == 1;
}

std::vector<std::string> ChannelQueue::take() {
  std::lock_guard lock(mu_);
  return std::exchange(values_, {});
}

std::string emit_script(uint32_t id, const std::vector<std::string>& values) {
  std::string js = "window.__TOLVANE_IPC__.emit(" + std::to_string(id) + ",[";
  size_t total = js.size() + 2;
  for (const auto& v : values) total += v.size() + 1;
  js.reserve(total);
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) js += ',';
    // JSON allows U+2028/U+2029 raw inside strings; older script parsers end the line there.
    const std::string& v = values[i];
    size_t pos = 0;
    while (true) {
      size_t hit = v.find("\xE2\x80", pos);
      if (hit == std::string::npos || hit + 2 >= v.size()) {
        js.append(v, pos, std::string::npos);
        break;
      }
      unsigned char third = static_cast<unsigned char>(v[hit + 2]);
      js.append(v, pos, hit - pos);
      if (third == 0xA8 || third == 0xA9) {
        js += third == 0xA8 ? "\\u2028" : "\\u2029";
      } else {
        js.append(v, hit, 3);
      }
      pos = hit + 3;
    }
  }
  js += "])";
  return js;
}

ChannelRegistry::ChannelRegistry(ScriptTarget& target) : state_(std::make_shared<State>(target)) {}

ChannelRegistry::~ChannelRegistry() {
  std::lock_guard lock(state_->mu);
  state_->target = nullptr;
  state_->open.clear();
}

void ChannelRegistry::register_refs(const nlohmann::json& args) {
  std::vector<uint32_t> ids;
  collect_refs(args, ids, 0);
  if (ids.empty()) return;
  std::lock_guard lock(state_->mu);
  for (uint32_t id : ids) {
    auto& slot = state_->open[id];
    // An id passed again by the same page keeps its existing channel and queue.
    if (!slot) slot = std::make_shared<PageChannel>(id, state_->generation, state_);
  }
}

void ChannelRegistry::page_changed() {
  std::lock_guard lock(state_->mu);
  // Clearing the map is not enough, since callers may still hold old channels; the new number is
  // what closes those.
  ++state_->generation;
  state_->open.clear();
}

std::shared_ptr<Channel> ChannelRegistry::channel(uint32_t id) {
  std::lock_guard lock(state_->mu);
  auto it = state_->open.find(id);
  return it == state_->open.end() ? nullptr : it->second;
}

}  // namespace tolvane_lib::shell
