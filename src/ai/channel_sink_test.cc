/*
 * Checks the JSON text that reaches a channel, what becomes of events it refuses, and the log line
 * each loss leaves. The first two tests give a sink a channel that stores strings in memory and
 * can be switched to refuse them. The last one counts log lines in child processes, each of which
 * hands its count back as its exit status.
 */
#include "ai/channel_sink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "logging/logging.h"

namespace tolvane_lib::ai::chat {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

class RecordingChannel : public Channel {
 public:
  // A refused text is not stored, so the size of `sent` counts the accepted events only.
  bool send(std::string json_text) override {
    if (closed) return false;
    sent.push_back(std::move(json_text));
    return true;
  }
  bool closed = false;
  std::vector<std::string> sent;
};

TEST(ChannelSink, SendsEventsInOrderAsCompactJsonWithDeclaredKeyOrder) {
  auto channel = std::make_shared<RecordingChannel>();
  ChannelSink sink(channel);
  ChatEventSink& as_sink = sink;
  ordered_json first;
  first["kind"] = "textDelta";
  first["text"] = "Hallo";
  ordered_json second;
  second["kind"] = "toolCall";
  second["name"] = "read_rows";
  // A braced list of pairs that each start with a string becomes an object, and ordered_json keeps
  // insertion order, so "b" stays ahead of "a".
  second["args"] = {{"b", 1}, {"a", 2}};
  as_sink.emit(first);
  as_sink.emit(second);
  ASSERT_EQ(channel->sent.size(), 2u);
  EXPECT_EQ(channel->sent[0], R"({"kind":"textDelta","text":"Hallo"})");
  EXPECT_EQ(channel->sent[1], R"({"kind":"toolCall","name":"read_rows","args":{"b":1,"a":2}})");
}

TEST(ChannelSink, DropsEventsTheChannelCannotTakeAndGoesOn) {
  auto channel = std::make_shared<RecordingChannel>();
  ChannelSink sink(channel);
  sink.emit(ordered_json{{"kind", "textDelta"}, {"text", "a"}});
  channel->closed = true;
  sink.emit(ordered_json{{"kind", "textDelta"}, {"text", "b"}});
  sink.emit(ordered_json{{"kind", "done"}});
  EXPECT_EQ(channel->sent.size(), 1u);

  ChannelSink without_channel(nullptr);
  without_channel.emit(ordered_json{{"kind", "done"}});

  // The sink remembers no earlier refusal, so reopening the channel is enough for the next event
  // to arrive. The lone 0xFF byte comes out as U+FFFD, the three bytes EF BF BD.
  channel->closed = false;
  sink.emit(ordered_json{{"kind", "textDelta"}, {"text", std::string("bad \xff byte")}});
  ASSERT_EQ(channel->sent.size(), 2u);
  EXPECT_EQ(json::parse(channel->sent[1])["text"], "bad \xEF\xBF\xBD byte");
}

// Counts console lines that report a dropped event under the chat target.
class DropCounter : public logging::ConsoleSink {
 public:
  void write_line(std::string_view line) override {
    if (line.find("ai::chat") != std::string_view::npos &&
        line.find("stream event dropped: channel closed") != std::string_view::npos) {
      ++drops;
    }
  }
  int drops = 0;
};

// The logging pipeline is process-wide and installed once, so each filter runs in a child
// process that exits with the number of drop lines it saw.
[[noreturn]] void emit_into_closed_channel_with_filter(const char* filter) {
  auto counter = std::make_shared<DropCounter>();
  logging::Options options;
  options.filter = filter;
  options.colour = false;
  options.console = counter;
  auto guard = logging::init_with(options);
  auto channel = std::make_shared<RecordingChannel>();
  channel->closed = true;
  ChannelSink sink(channel);
  sink.emit(ordered_json{{"kind", "textDelta"}, {"text", "a"}});
  sink.emit(ordered_json{{"kind", "textDelta"}, {"text", "b"}});
  sink.emit(ordered_json{{"kind", "done"}});
  // _Exit runs no destructors or exit handlers, so the status is exactly the count read here.
  std::_Exit(counter->drops);
}

TEST(ChannelSinkDeathTest, EachDropWritesOneDebugLineWhenDebugPasses) {
  // The "threadsafe" style runs the test binary afresh for each child, so neither one inherits a
  // logging pipeline.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Three events into a closed channel give status 3; the "info" filter holds the debug lines back
  // and gives 0.
  EXPECT_EXIT(emit_into_closed_channel_with_filter("debug"), testing::ExitedWithCode(3), "");
  EXPECT_EXIT(emit_into_closed_channel_with_filter("info"), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tolvane_lib::ai::chat
