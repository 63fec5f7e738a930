/*
 * Exercises the event bus, the event plugin and the resource table without a page. A recording
 * channel stands in for the receiving side and keeps each message as parsed JSON, and `call` runs
 * a plugin command and hands back its reply. The bus is tested directly first, then through the
 * plugin, where the id in the `listen` reply is what `unlisten` needs.
 */
#include "shell/event_plugin.h"

#include <gtest/gtest.h>

#include "shell/resources.h"

namespace tolvane_lib::shell {
namespace {

// Setting `closed` makes `send` report failure, which is how the bus learns that a listener is
// gone. Parsing on receipt also makes malformed JSON throw inside the test.
class RecordingChannel : public Channel {
 public:
  bool send(std::string json_text) override {
    if (closed) return false;
    sent.push_back(nlohmann::json::parse(json_text));
    return true;
  }
  bool closed = false;
  std::vector<nlohmann::json> sent;
};

// Replies are collected in a local vector, so the plugin must answer before `handle` returns. A
// count other than one fails the test, which catches both a forgotten and a doubled reply.
Reply call(Plugin& p, const std::string& cmd, const nlohmann::json& args) {
  std::vector<Reply> replies;
  p.handle(cmd, args, [&](Reply r) { replies.push_back(std::move(r)); });
  EXPECT_EQ(replies.size(), 1u);
  return replies.empty() ? Reply{} : replies[0];
}

TEST(EventBusTest, DeliversToListenersOfTheEventInOrder) {
  EventBus bus;
  auto a = std::make_shared<RecordingChannel>();
  auto b = std::make_shared<RecordingChannel>();
  uint32_t ia = bus.listen("store://change", a);
  uint32_t ib = bus.listen("store://change", b);
  bus.listen("other", b);
  EXPECT_EQ(bus.emit("store://change", {{"key", "root"}}), 2u);
  ASSERT_EQ(a->sent.size(), 1u);
  EXPECT_EQ(a->sent[0], nlohmann::json({{"event", "store://change"}, {"id", ia}, {"payload", {{"key", "root"}}}}));
  ASSERT_EQ(b->sent.size(), 1u);
  EXPECT_EQ(b->sent[0]["id"], ib);

  EXPECT_TRUE(bus.unlisten(ia));
  EXPECT_FALSE(bus.unlisten(ia));
  // Only `b` is left for this event: its second registration is under `other`, so it does not
  // raise the count to 2.
  EXPECT_EQ(bus.emit("store://change", 1), 1u);
  EXPECT_EQ(a->sent.size(), 1u);
}

TEST(EventBusTest, DropsListenersWhoseChannelIsClosed) {
  EventBus bus;
  auto a = std::make_shared<RecordingChannel>();
  bus.listen("e", a);
  a->closed = true;
  EXPECT_EQ(bus.emit("e", 1), 0u);
  a->closed = false;
  // The channel accepts messages again, so a count of 0 can only mean that the failed send removed
  // the listener.
  EXPECT_EQ(bus.emit("e", 2), 0u);  // forgotten, not retried
}

TEST(EventPluginTest, ListensThroughTheCallsChannel) {
  EventBus bus;
  auto ch = std::make_shared<RecordingChannel>();
  // The lookup knows channel 3 alone, so `__CHANNEL__:3` resolves and `__CHANNEL__:4` is refused
  // below.
  EventPlugin plugin(bus, [&](uint32_t id) -> std::shared_ptr<Channel> { return id == 3 ? ch : nullptr; });

  Reply listen = call(plugin, "listen", {{"event", "e"}, {"handler", "__CHANNEL__:3"}});
  ASSERT_TRUE(listen.ok);
  // The reply body is the id as bare JSON digits, so it can be parsed as a number directly.
  uint32_t id = std::stoul(listen.body);
  call(plugin, "emit", {{"event", "e"}, {"payload", "hi"}});
  ASSERT_EQ(ch->sent.size(), 1u);
  EXPECT_EQ(ch->sent[0]["payload"], "hi");

  EXPECT_TRUE(call(plugin, "unlisten", {{"event", "e"}, {"eventId", id}}).ok);
  bus.emit("e", 0);
  EXPECT_EQ(ch->sent.size(), 1u);

  const std::pair<std::string, nlohmann::json> refused[] = {
      {"listen", {{"event", "e"}, {"handler", "__CHANNEL__:4"}}},  // not a channel of the page
      {"listen", {{"event", "e"}, {"handler", 3}}},
      {"listen", {{"handler", "__CHANNEL__:3"}}},
      {"unlisten", {{"event", "e"}}},
      {"emit", {{"payload", 1}}},
      {"emit_to", {{"event", "e"}}},
  };
  for (const auto& [cmd, args] : refused) EXPECT_FALSE(call(plugin, cmd, args).ok) << cmd << " " << args;
}

TEST(ResourcesTest, HandsOutTypedIdsAndClosesThem) {
  ResourceTable table;
  auto value = std::make_shared<std::string>("store");
  uint32_t rid = table.add(value);
  uint32_t other = table.add(std::make_shared<int>(5));
  EXPECT_NE(rid, other);
  EXPECT_EQ(table.get<std::string>(rid), value);
  EXPECT_EQ(table.get<int>(rid), nullptr);  // wrong type
  EXPECT_EQ(table.get<std::string>(999), nullptr);

  ResourcesPlugin plugin(table);
  EXPECT_EQ(call(plugin, "close", {{"rid", rid}}).body, "null");
  EXPECT_EQ(table.get<std::string>(rid), nullptr);
  // The test's own pointer is the one remaining owner, so closing released the object as well as
  // the id.
  EXPECT_EQ(value.use_count(), 1);  // the table let go of it

  const std::pair<nlohmann::json, std::string> refused[] = {
      {{{"rid", rid}}, "\"resource id " + std::to_string(rid) + " is not open\""},
      {{{"rid", -1}}, "\"invalid args `rid` for command `close`: expected a resource id\""},
      {{{"rid", "1"}}, "\"invalid args `rid` for command `close`: expected a resource id\""},
      {nlohmann::json::object(), "\"invalid args `rid` for command `close`: expected a resource id\""},
  };
  for (const auto& [args, body] : refused) {
    Reply r = call(plugin, "close", args);
    EXPECT_FALSE(r.ok) << args;
    EXPECT_EQ(r.body, body) << args;
  }
  // The entry left is `other`; the refused calls above removed nothing.
  EXPECT_EQ(table.size(), 1u);
}

}  // namespace
}  // namespace tolvane_lib::shell
