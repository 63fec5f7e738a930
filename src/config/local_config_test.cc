/*
 * Tests the stored configurations at three levels: the operations on an in-memory store, the same
 * operations on a real settings file, and the commands sent through the dispatcher. The in-memory
 * tests mostly use the path itself as the key, so no folder has to exist, and they watch both the
 * stored values and the number of saves. The file and command tests reopen the store between
 * writing and reading, so what they read has to come from disk.
 */
#include "config/local_config.h"

#include <chrono>
#include <future>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "base/runtime.h"
#include "bridge/command_table.h"
#include "bridge/dispatcher.h"
#include "core/kv_store.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace tolvane_lib::local_config {
namespace {

using nlohmann::json;

/// An in-memory store that counts saves and can fail them.
class MemoryStore : public StoreOps {
 public:
  // Public, so that a test can place odd values in the store and look at what an operation left
  // behind.
  std::map<std::string, json> values;
  int saves = 0;
  // While set, each save fails with this text.
  std::optional<std::string> save_error;

  std::optional<json> get(const std::string& key) override {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    // Gives a copy, so an operation's change shows up here only once it calls `set`.
    return it->second;
  }
  void set(const std::string& key, json value) override { values[key] = std::move(value); }
  Expected<Unit, std::string> save() override {
    // Counted before the failure is returned, so `saves` means attempts.
    ++saves;
    if (save_error) return unexpected(*save_error);
    return Unit{};
  }
};

// A key function that leaves the path alone, so "/r" serves as both path and key.
std::string identity(const std::string& path) { return path; }

TEST(LocalConfig, StoredConfigReadsBackCompactWithSortedKeys) {
  MemoryStore store;
  // The keys are given out of order and with spaces, at two depths, so that sorting and compact
  // output both show.
  ASSERT_TRUE(write_local_translations_config_with("/r", R"({ "b": 1, "a": { "d": [1, 2.5], "c": null } })",
                                                   identity, store));
  EXPECT_EQ(store.saves, 1);
  auto text = read_local_translations_config_with("/r", identity, store);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"a":{"c":null,"d":[1,2.5]},"b":1})");
}

TEST(LocalConfig, AnyJsonValueIsStored) {
  MemoryStore store;
  // The top level need not be an object: an array is accepted and comes back without its space.
  ASSERT_TRUE(write_local_translations_config_with("/r", "[1, 2]", identity, store));
  EXPECT_EQ(*read_local_translations_config_with("/r", identity, store), "[1,2]");
}

TEST(LocalConfig, BodyThatIsNotJsonLeavesTheStoreAlone) {
  MemoryStore store;
  // The comma stands where a value is due, on the second line, so the reported position must count
  // the newline.
  auto result = write_local_translations_config_with("/r", "{\n  \"a\": ,\n}", identity, store);
  ASSERT_FALSE(result);
  const auto* io = result.error().as<AppError::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, "/r");
  // `rfind` with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(io->message.rfind("parse config body: ", 0), 0u) << io->message;
  EXPECT_NE(io->message.find(" at line 2 column "), std::string::npos) << io->message;
  EXPECT_TRUE(store.values.empty());
  EXPECT_EQ(store.saves, 0);
}

TEST(LocalConfig, MissingEntryCases) {
  struct Case {
    const char* name;
    std::optional<json> stored;
  };
  // Three ways to have no entry: nothing under the store key, a value of the wrong type, and an
  // object that holds only another repository.
  const Case cases[] = {
      {"no key", std::nullopt},
      {"not an object", json::array({1})},
      {"other repository only", json{{"/other", json::object()}}},
  };
  for (const Case& c : cases) {
    MemoryStore store;
    if (c.stored) store.values[kStoreKey] = *c.stored;
    auto text = read_local_translations_config_with("/r", identity, store);
    ASSERT_FALSE(text) << c.name;
    EXPECT_EQ(text.error(), AppError::local_config_missing("/r")) << c.name;

    // Deleting an absent entry succeeds without touching the store.
    ASSERT_TRUE(delete_local_translations_config_with("/r", identity, store)) << c.name;
    EXPECT_EQ(store.saves, 0) << c.name;
    // Compares optionals, so an absent value must stay absent and the odd array must stay as it
    // was.
    EXPECT_EQ(store.get(kStoreKey), c.stored) << c.name;
  }
}

TEST(LocalConfig, WritingReplacesANonObjectValue) {
  MemoryStore store;
  store.values[kStoreKey] = "garbage";
  ASSERT_TRUE(write_local_translations_config_with("/r", "{}", identity, store));
  // The inner parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(store.values[kStoreKey], (json{{"/r", json::object()}}));
}

TEST(LocalConfig, DeleteRemovesOnlyThatEntryAndSaves) {
  MemoryStore store;
  // Two entries, so that the test can tell removing one from clearing the whole object. Their type
  // plays no part in a delete.
  store.values[kStoreKey] = json{{"/r", 1}, {"/s", 2}};
  ASSERT_TRUE(delete_local_translations_config_with("/r", identity, store));
  EXPECT_EQ(store.values[kStoreKey], (json{{"/s", 2}}));
  EXPECT_EQ(store.saves, 1);
}

TEST(LocalConfig, FailedSaveIsReportedAndTheValueStaysInMemory) {
  MemoryStore store;
  store.save_error = "disk full";
  auto result = write_local_translations_config_with("/r", "{}", identity, store);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AppError::io("settings.json", "save settings store: disk full"));
  // The value is set before the save, so the failed save does not take it back.
  EXPECT_TRUE(store.values[kStoreKey].contains("/r"));
}

TEST(CanonicalizeRepoPath, LinkAndTargetShareOneKey) {
  tolvane_tests::TempDir dir;
  auto real = dir.path() / "repo";
  std::filesystem::create_directory(real);
  std::filesystem::create_symlink(real, dir.path() / "link");
  // The expected path is made canonical too, since the temporary folder may itself lie behind a
  // link.
  std::string canonical = std::filesystem::canonical(real).string();
  EXPECT_EQ(canonicalize_repo_path((dir.path() / "link").string()), canonical);
  // The link is resolved before "..", so the path goes to the real folder, up to its parent and
  // back down to "repo".
  EXPECT_EQ(canonicalize_repo_path((dir.path() / "link" / ".." / "repo" / ".").string()), canonical);

  MemoryStore store;
  ASSERT_TRUE(write_local_translations_config_with((dir.path() / "link").string(), "{\"x\":1}",
                                                   canonicalize_repo_path, store));
  // Written through the link and read through the real path, which works only if both give the
  // same key.
  EXPECT_EQ(*read_local_translations_config_with(real.string(), canonicalize_repo_path, store), "{\"x\":1}");
}

TEST(CanonicalizeRepoPath, MissingFolderKeepsTheTextAsPassed) {
  // The doubled slash and the final dot show that the text is not even tidied when the folder
  // cannot be resolved.
  EXPECT_EQ(canonicalize_repo_path("/no/such//folder/."), "/no/such//folder/.");
}

TEST(LocalConfig, SurvivesARestartOfTheStore) {
  tolvane_tests::TempDir dir;
  auto file = dir.path() / "settings.json";
  {
    // The inner block ends this store's life before the file is opened again, so the second store
    // has to load what was saved.
    auto store = KvStore::open(file, std::make_shared<RealKvFs>());
    ASSERT_TRUE(store);
    KvStoreOps ops(**store);
    ASSERT_TRUE(write_local_translations_config_with("/r", "{\"b\":1,\"a\":2}", identity, ops));
  }
  auto reopened = KvStore::open(file, std::make_shared<RealKvFs>());
  ASSERT_TRUE(reopened);
  KvStoreOps ops(**reopened);
  EXPECT_EQ(*read_local_translations_config_with("/r", identity, ops), R"({"a":2,"b":1})");
}

/// `levels` objects, each holding the next under "a", around the text "x".
std::string nested_config(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += R"({"a":)";
  return text + R"("x")" + std::string(levels, '}');
}

// The members are built in order and destroyed in reverse: the app needs the folder's path, and
// the dispatcher uses the runtime and the app, so it must come last and go first.
class LocalConfigCommand : public ::testing::Test {
 protected:
  /// Runs one command of the real table and waits for its reply.
  Reply call(const std::string& name, const json& args) {
    // Shared with the callback, so a reply that arrives after the wait has given up still finds a
    // live promise.
    auto state = std::make_shared<std::promise<Reply>>();
    auto future = state->get_future();
    EXPECT_TRUE(dispatcher_.dispatch(name, args, [state](Reply r) { state->set_value(std::move(r)); }));
    // A lost reply becomes a failed one with its own text, so the test ends instead of hanging.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return {false, "<no reply>"};
    return future.get();
  }

  tolvane_tests::TempDir dir_;
  tolvane_tests::TestApp app_{dir_.path()};
  runtime::Runtime rt_{runtime::Runtime::Options{.workers = 2}};
  commands::Dispatcher dispatcher_{commands::command_table(), rt_, &app_};
};

TEST_F(LocalConfigCommand, WhatIsAcceptedLoadsAgainAfterARestartAndDeeperIsRefused) {
  const std::string repo = (dir_.path() / "repo").string();
  const std::filesystem::path settings = dir_.path() / "settings.json";
  // The settings file holds a configuration two levels down and is read back with the same
  // depth limit as any JSON from outside: a deeper configuration would lock the whole store.
  const std::string refused = "parse config body: nested deeper than 510 levels at line 1 column 2551";
  struct Case {
    std::size_t levels;
    std::optional<std::string> message;
  };
  // The rows surround the limit: 510 levels plus the two around them are the deepest accepted. The
  // refusals share one message because the check names the first brace that is too deep, at offset
  // 2550 and so column 2551, however many follow.
  for (const Case& c : std::vector<Case>{
           {509, std::nullopt},
           {510, std::nullopt},
           // The 511th "{" starts at byte 510 * 5.
           {511, refused},
           {512, refused},
           {513, refused},
           {100000, refused},
       }) {
    SCOPED_TRACE(c.levels);
    // Clears the file and then restarts, so that a configuration saved by an earlier row cannot
    // answer for this one.
    std::filesystem::remove(settings);
    app_.restart();
    Reply written = call("write_local_translations_config", {{"repoPath", repo}, {"raw", nested_config(c.levels)}});
    if (c.message) {
      ASSERT_FALSE(written.ok);
      // The test does not create the repository folder, so the key, and with it the error's path,
      // is `repo` as passed.
      EXPECT_EQ(json::parse(written.body), json({{"kind", "io"}, {"path", repo}, {"message", *c.message}}));
      EXPECT_FALSE(std::filesystem::exists(settings)) << "nothing was saved";
    } else {
      ASSERT_TRUE(written.ok) << written.body;
    }

    // The next start reads the settings file again.
    app_.restart();
    Reply read = call("read_local_translations_config", {{"repoPath", repo}});
    if (c.message) {
      ASSERT_FALSE(read.ok);
      // Without an entry or a file, the read must report a missing configuration and not a store
      // that fails to open.
      EXPECT_EQ(json::parse(read.body).value("kind", ""), "local_config_missing");
    } else {
      ASSERT_TRUE(read.ok) << read.body;
      // The reply is a JSON string that holds the configuration's text, so parsing removes just
      // that outer layer. The text can be compared directly because nested_config already writes
      // it in compact form.
      EXPECT_TRUE(json::parse(read.body) == nested_config(c.levels)) << "the configuration reads back as written";
    }
  }
}

}  // namespace
}  // namespace tolvane_lib::local_config
