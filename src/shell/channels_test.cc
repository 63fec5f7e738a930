/*
 * Checks the channel code without a web view: a fake target stores posted work and scripts, and
 * the tests decide when the main loop runs. Queue tests cover batching and order, including a
 * producer thread racing the reader, while others pin the exact script text and which references
 * parse. Registry tests follow the path from registered arguments through send to the evaluated
 * script, and what happens once the page or the registry is gone.
 */
#include "shell/channels.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace tolvane_lib::shell {
namespace {

// Records posted work and evaluated scripts; `run_posted` plays the main loop.
class FakeTarget : public ScriptTarget {
 public:
  void post(std::function<void()> fn) override {
    std::lock_guard lock(mu);
    posted.push_back(std::move(fn));
  }
  void evaluate(const std::string& script) override { scripts.push_back(script); }
  void run_posted() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mu);
        if (posted.empty()) return;
        fn = std::move(posted.front());
        posted.pop_front();
      }
      // Called with mu released, because fn may post more work and a std::mutex must not be locked
      // twice by one thread.
      fn();
    }
  }
  size_t posted_count() {
    std::lock_guard lock(mu);
    return posted.size();
  }
  std::mutex mu;
  std::deque<std::function<void()>> posted;
  std::vector<std::string> scripts;
};

TEST(ChannelQueueTest, AsksForOneDrainPerBatchAndKeepsOrder) {
  ChannelQueue q;
  EXPECT_TRUE(q.push("1"));
  EXPECT_FALSE(q.push("2"));
  EXPECT_FALSE(q.push("3"));
  EXPECT_EQ(q.take(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(q.take().empty());
  EXPECT_TRUE(q.push("4"));  // a new batch after the drain
  EXPECT_EQ(q.take(), (std::vector<std::string>{"4"}));
}

TEST(ChannelQueueTest, ValuesFromOneThreadStayInOrderUnderConcurrentDrains) {
  ChannelQueue q;
  constexpr int kCount = 20000;
  std::vector<std::string> seen;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) q.push(std::to_string(i));
    done = true;
  });
  // The size test keeps the loop going after done is set, as the last values may still be queued
  // then.
  while (!done || seen.size() < kCount) {
    for (auto& v : q.take()) seen.push_back(std::move(v));
  }
  producer.join();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(seen[i], std::to_string(i));
}

TEST(ChannelQueueTest, EmitScriptCarriesValuesAsOneArray) {
  // The third row has both line separators escaped. In the fourth, a euro sign (E2 82 AC) and an
  // E2 80 followed by the closing quote come out unchanged.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"1"}, "window.__TOLVANE_IPC__.emit(7,[1])"},
      {{"{\"a\":1}", "\"x\"", "null"}, "window.__TOLVANE_IPC__.emit(7,[{\"a\":1},\"x\",null])"},
      {{"\"a\xE2\x80\xA8" "b\xE2\x80\xA9\""}, "window.__TOLVANE_IPC__.emit(7,[\"a\\u2028b\\u2029\"])"},
      {{"\"\xE2\x82\xAC\xE2\x80\""}, "window.__TOLVANE_IPC__.emit(7,[\"\xE2\x82\xAC\xE2\x80\"])"},
  };
  for (const auto& [values, script] : cases) EXPECT_EQ(emit_script(7, values), script);
}

TEST(ChannelRefTest, ParsesOnlyWellFormedReferences) {
  // 4294967295 is the largest uint32_t; one more must be refused, not wrapped to 0. The prefix is
  // matched case-sensitively.
  const std::pair<std::string, std::optional<uint32_t>> cases[] = {
      {"__CHANNEL__:1", 1u},
      {"__CHANNEL__:4294967295", 4294967295u},
      {"__CHANNEL__:4294967296", std::nullopt},
      {"__CHANNEL__:", std::nullopt},
      {"__CHANNEL__:-1", std::nullopt},
      {"__CHANNEL__:12x", std::nullopt},
      {"__channel__:1", std::nullopt},
      {"1", std::nullopt},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(parse_channel_ref(text), id) << text;
}

TEST(ChannelRegistryTest, KnowsOnlyChannelsThatTheCurrentPagePassed) {
  FakeTarget target;
  ChannelRegistry reg(target);
  EXPECT_EQ(reg.channel(3), nullptr);
  // Channel 4 sits one object deeper to exercise the recursive walk; the plain "3" under x lacks
  // the prefix and registers nothing.
  reg.register_refs({{"onEvent", "__CHANNEL__:3"}, {"req", {{"nested", "__CHANNEL__:4"}}}, {"x", "3"}});
  EXPECT_NE(reg.channel(3), nullptr);
  EXPECT_NE(reg.channel(4), nullptr);
  EXPECT_EQ(reg.channel(5), nullptr);
  EXPECT_EQ(reg.channel(3), reg.channel(3));  // one object per id
}

TEST(ChannelRegistryTest, DeliversValuesInOrderWithOneScriptPerDrain) {
  FakeTarget target;
  ChannelRegistry reg(target);
  reg.register_refs({{"onEvent", "__CHANNEL__:9"}});
  auto ch = reg.channel(9);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(ch->send("{\"seq\":" + std::to_string(i) + "}"));
  // Only the first of the 1000 sends found the queue empty, so only that one posted.
  EXPECT_EQ(target.posted_count(), 1u);
  target.run_posted();
  ASSERT_EQ(target.scripts.size(), 1u);
  std::string expected = "window.__TOLVANE_IPC__.emit(9,[";
  for (int i = 0; i < 1000; ++i) expected += (i ? ",{\"seq\":" : "{\"seq\":") + std::to_string(i) + "}";
  EXPECT_EQ(target.scripts[0], expected + "])");

  // The drain emptied the queue, so this send has to post again; otherwise its value would never
  // be delivered.
  ASSERT_TRUE(ch->send("\"later\""));
  target.run_posted();
  ASSERT_EQ(target.scripts.size(), 2u);
  EXPECT_EQ(target.scripts[1], "window.__TOLVANE_IPC__.emit(9,[\"later\"])");
}

TEST(ChannelRegistryTest, RefusesTextThatIsNotJson) {
  FakeTarget target;
  ChannelRegistry reg(target);
  reg.register_refs({{"c", "__CHANNEL__:1"}});
  auto ch = reg.channel(1);
  // These are refused before they reach the queue, so run_posted finds no work and no script is
  // evaluated.
  for (std::string bad : {"", "1);alert(1", "{\"a\":", "undefined"}) EXPECT_FALSE(ch->send(bad)) << bad;
  target.run_posted();
  EXPECT_TRUE(target.scripts.empty());
}

TEST(ChannelRegistryTest, ChannelsOfAPageThatIsGoneReportClosed) {
  FakeTarget target;
  ChannelRegistry reg(target);
  reg.register_refs({{"c", "__CHANNEL__:1"}});
  auto ch = reg.channel(1);
  ASSERT_TRUE(ch->send("1"));  // queued before the page went away
  reg.page_changed();
  EXPECT_FALSE(ch->send("2"));
  EXPECT_EQ(reg.channel(1), nullptr);
  target.run_posted();
  EXPECT_TRUE(target.scripts.empty());  // the queued value is not evaluated in the new page

  reg.register_refs({{"c", "__CHANNEL__:1"}});  // the new page reuses the id
  auto fresh = reg.channel(1);
  // Same id, different object: the generation sets them apart, so the old handle stays closed
  // while the new one works.
  ASSERT_NE(fresh, ch);
  EXPECT_TRUE(fresh->send("3"));
  EXPECT_FALSE(ch->send("4"));
  target.run_posted();
  ASSERT_EQ(target.scripts.size(), 1u);
  EXPECT_EQ(target.scripts[0], "window.__TOLVANE_IPC__.emit(1,[3])");
}

TEST(ChannelRegistryTest, ChannelOutlivingTheRegistryReportsClosed) {
  FakeTarget target;
  std::shared_ptr<Channel> ch;
  {
    ChannelRegistry reg(target);
    reg.register_refs({{"c", "__CHANNEL__:2"}});
    ch = reg.channel(2);
  }
  // Destroying reg released the State, so the channel's weak pointer no longer locks. The channel
  // itself lives on through ch.
  EXPECT_FALSE(ch->send("1"));
}

}  // namespace
}  // namespace tolvane_lib::shell
