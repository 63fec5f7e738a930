/*
 * Checks the command helpers against an in-memory application, fixed time values and a channel
 * that records what it is sent. FakeApp supplies the data folder and a private store registry, so
 * opening the same file name twice within one test reaches the same store. RecordingChannel stands
 * at the far end of ChannelSink and can be closed and reopened during a test. The dropped-event
 * log line is checked in child processes, because the logging setup cannot be repeated within one
 * process.
 */
#include "bridge/command_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "logging/logging.h"

namespace tolvane_lib::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using nlohmann::json;
using nlohmann::ordered_json;

// An application whose data folder and stores come from a private registry.
class FakeApp : public AppHandle {
 public:
  Expected<fs::path, std::string> app_data_dir() const override {
    // Setting dir_error makes this call fail from then on, and store() with it, since store()
    // resolves its folder here.
    if (dir_error) return unexpected(*dir_error);
    return fs::path("/fake/data/io.brindlecot.tolvane");
  }
  Expected<std::shared_ptr<KvStore>, std::string> store(const std::string& relative) override {
    // Recorded before the folder is resolved, so a failed open also leaves its name in the list.
    opened.push_back(relative);
    auto dir = app_data_dir();
    if (!dir) return unexpected(dir.error());
    return registry.open(*dir / relative);
  }
  std::shared_ptr<Channel> channel(uint32_t) override { return nullptr; }

  std::optional<std::string> dir_error;
  std::vector<std::string> opened;
  // Each FakeApp has its own registry, so no store contents carry over from one test to the next.
  // Naming MemoryFs ahead of its declaration works because default member initializers are
  // compiled as if the class were complete.
  KvStoreRegistry registry{std::make_shared<MemoryFs>(), KvStoreOptions{json::object(), 0ms}};

 private:
  class MemoryFs : public KvFs {
   public:
    Expected<std::optional<std::string>, std::string> read(const fs::path&) override {
      // An empty optional inside a successful result means that there is no file yet, which
      // differs from a read error.
      return std::optional<std::string>();
    }
    // Reports success but keeps nothing, so values written by a test live only in the open KvStore
    // instance.
    Expected<Unit, std::string> write_atomic(const fs::path&, const std::string&) override { return Unit{}; }
  };
};

TEST(AppDataDir, ReturnsTheFolderOrAnIoError) {
  FakeApp app;
  auto dir = app_data_dir(app);
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(*dir, fs::path("/fake/data/io.brindlecot.tolvane"));

  app.dir_error = "no home directory";
  auto failed = app_data_dir(app);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), AppError::io("app_data_dir", "no home directory"));
}

TEST(WithSettingsStore, RunsTheWorkOnTheSharedInstanceAndReturnsItsResult) {
  FakeApp app;
  // The interface's side: the same store, opened through the same registry, sets "root".
  auto ui_side = *app.store("settings.json");
  // Only sets the value and never saves it. The work below can see it only if it receives this
  // same instance, as MemoryFs has nothing to read back.
  ui_side->set("root", json{{"managedClones", json::array({json{{"owner", "acme"}}})}});

  Result<json> seen = with_settings_store(app, [](std::shared_ptr<KvStore> store) -> Result<json> {
    // A missing "root" would give a JSON null here, and the owner check below would then fail.
    return store->get("root").value_or(json());
  });
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ((*seen)["managedClones"][0]["owner"], "acme") << "visible before any save";
  EXPECT_EQ(app.opened.back(), "settings.json");

  Result<std::shared_ptr<KvStore>> handle =
      with_settings_store(app, [](std::shared_ptr<KvStore> store) -> Result<std::shared_ptr<KvStore>> {
        return store;
      });
  ASSERT_TRUE(handle.has_value());
  // Compares the pointers, so an equal copy of the store would not pass.
  EXPECT_EQ(*handle, ui_side);

  // The store opens here and the work itself fails. Its error must come back as it is, without the
  // "open settings store: " prefix that is kept for a failed open.
  Result<Unit> failed = with_settings_store(app, [](std::shared_ptr<KvStore>) -> Result<Unit> {
    return unexpected(AppError::local_config_missing("/repo"));
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), AppError::local_config_missing("/repo")) << "the work's error is unchanged";
}

TEST(WithSettingsStore, AStoreThatCannotBeOpenedFailsWithoutRunningTheWork) {
  FakeApp app;
  // Reaches the helper by way of FakeApp::store, which returns the folder error as its own. The
  // helper then adds its prefix and the settings file name.
  app.dir_error = "cannot resolve the data folder";
  bool ran = false;
  Result<Unit> result = with_settings_store(app, [&](std::shared_ptr<KvStore>) -> Result<Unit> {
    ran = true;
    return Unit{};
  });
  EXPECT_FALSE(ran);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            AppError::io("settings.json", "open settings store: cannot resolve the data folder"));
}

TEST(IsoFormat, WritesRfc3339InUtc) {
  struct Case {
    int64_t seconds;
    int64_t nanos;
    std::string expected;
  };
  // The rows cover fractions with trailing zeros cut (120,000,000 ns gives .12), leap days, and
  // both ends of the years 0 to 9999, where one second further gives an empty string. A negative
  // nanosecond part borrows from the seconds: 0 s and -750,000,000 ns is 23:59:59.25 on the day
  // before. The 1900 row counts 70 years of 365 days plus the 17 leap days from 1904 to 1968. The
  // last row is far past year 9999 and must also come out empty.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00Z"},
      {1714555800, 0, "2024-05-01T09:30:00Z"},
      {1714555800, 120'000'000, "2024-05-01T09:30:00.12Z"},
      {1714555800, 123'456'789, "2024-05-01T09:30:00.123456789Z"},
      {1714555800, 1, "2024-05-01T09:30:00.000000001Z"},
      {1714555800, 500'000'000, "2024-05-01T09:30:00.5Z"},
      {1709164800, 0, "2024-02-29T00:00:00Z"},
      {951868799, 0, "2000-02-29T23:59:59Z"},
      {-1, 0, "1969-12-31T23:59:59Z"},
      {-1, 250'000'000, "1969-12-31T23:59:59.25Z"},
      {0, -750'000'000, "1969-12-31T23:59:59.25Z"},
      {-86400LL * 365 * 70 - 17 * 86400, 0, "1900-01-01T00:00:00Z"},
      {-62167219200LL, 0, "0000-01-01T00:00:00Z"},
      {-62167219200LL - 1, 0, ""},
      {253402300799LL, 999'999'999, "9999-12-31T23:59:59.999999999Z"},
      {253402300800LL, 0, ""},
      {INT64_MAX / 2, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(iso_format(sys_seconds{seconds{c.seconds}}, nanoseconds{c.nanos}), c.expected)
        << c.seconds << "s + " << c.nanos << "ns";
  }
}

TEST(IsoFormat, TimePointsKeepTheirSubsecondPart) {
  const auto at = system_clock::time_point{} + seconds{1714555800} + milliseconds{120};
  EXPECT_EQ(iso_format(at), "2024-05-01T09:30:00.12Z");
  // Truncating towards zero would give 0 s and -1 ms; the expected .999 needs the split into -1 s
  // and 999 ms.
  const auto before_1970 = system_clock::time_point{} - milliseconds{1};
  EXPECT_EQ(iso_format(before_1970), "1969-12-31T23:59:59.999Z");

  // The two clock readings enclose the call to iso_now, so its whole second must lie between
  // theirs.
  const auto before = floor<seconds>(system_clock::now());
  const std::string now = iso_now();
  const auto after = system_clock::now();
  // The shortest valid text is 19 characters of date and time plus the Z. Asserting this first
  // keeps back() and substr() below within the string. The 19-character prefixes have a fixed
  // width, so comparing them as text also orders them by time.
  ASSERT_GE(now.size(), 20u);
  EXPECT_EQ(now.back(), 'Z');
  // The clock moves, so compare the whole seconds against the formatted bounds.
  EXPECT_GE(now.substr(0, 19), iso_format(before).substr(0, 19)) << now;
  EXPECT_LE(now.substr(0, 19), iso_format(after).substr(0, 19)) << now;
}

class RecordingChannel : public Channel {
 public:
  bool send(std::string json_text) override {
    // A closed channel refuses the text and records nothing, so the size of sent counts only
    // accepted events.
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
  // Emitting through the base reference checks that the override is reached by virtual dispatch,
  // which is how code that knows only ChatEventSink calls it.
  ai::chat::ChatEventSink& as_sink = sink;
  ordered_json first;
  first["kind"] = "textDelta";
  first["text"] = "Hallo";
  ordered_json second;
  second["kind"] = "toolCall";
  second["name"] = "read_rows";
  // The list becomes an object because each element is a pair that starts with a string. "b" is
  // put before "a" on purpose: plain json would sort the keys, while ordered_json must keep them
  // as inserted.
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
  // The sink shares this channel object, so closing it here affects the next emit.
  channel->closed = true;
  sink.emit(ordered_json{{"kind", "textDelta"}, {"text", "b"}});
  sink.emit(ordered_json{{"kind", "done"}});
  EXPECT_EQ(channel->sent.size(), 1u);

  // With no channel at all, emit must return normally, just as it does for a closed one.
  ChannelSink without_channel(nullptr);
  without_channel.emit(ordered_json{{"kind", "done"}});

  // After reopening, the count goes from 1 to 2. The events refused in between were dropped, not
  // queued for later.
  channel->closed = false;
  // The byte 0xFF cannot occur in UTF-8, so a strict dump would throw and lose the event. It
  // arrives as U+FFFD, whose UTF-8 bytes are EF BF BD.
  sink.emit(ordered_json{{"kind", "textDelta"}, {"text", std::string("bad \xff byte")}});
  ASSERT_EQ(channel->sent.size(), 2u);
  EXPECT_EQ(json::parse(channel->sent[1])["text"], "bad \xEF\xBF\xBD byte");
}

// Counts console lines that report a dropped event under the chat target.
class DropCounter : public logging::ConsoleSink {
 public:
  void write_line(std::string_view line) override {
    // Both the target and the message must match, so other log lines do not raise the count.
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
  // The guard is held in a variable so that it lives through the three emits below.
  auto guard = logging::init_with(options);
  auto channel = std::make_shared<RecordingChannel>();
  channel->closed = true;
  ChannelSink sink(channel);
  sink.emit(ordered_json{{"kind", "textDelta"}, {"text", "a"}});
  sink.emit(ordered_json{{"kind", "textDelta"}, {"text", "b"}});
  sink.emit(ordered_json{{"kind", "done"}});
  // Leaves at once without running destructors, the guard's included. The count is read right
  // after the last emit, so the lines must have reached write_line by then.
  std::_Exit(counter->drops);
}

TEST(ChannelSinkDeathTest, EachDropWritesOneDebugLineWhenDebugPasses) {
  // This style starts the test binary again for each child, so each filter meets a process in
  // which logging has not been installed yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Three refused events give three debug lines and exit code 3. With the "info" filter the same
  // events are still dropped, but no line passes and the code is 0.
  EXPECT_EXIT(emit_into_closed_channel_with_filter("debug"), testing::ExitedWithCode(3), "");
  EXPECT_EXIT(emit_into_closed_channel_with_filter("info"), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tolvane_lib::commands
