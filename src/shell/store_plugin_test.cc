/*
 * Checks the store plugin against real files in a temporary folder, with a registry and resource
 * table private to each test. Most tests call run directly, so answers come back at once on the
 * test's thread; the ordering test goes through handle and the worker, collecting answers with
 * futures. Typical flow is to load a file name, keep the id it returns, and pass that id to the
 * later commands. Some checks reach past the plugin to the registry or the file on disk, to show
 * that all of them see the same values.
 */
#include "shell/store_plugin.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>

namespace tolvane_lib::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

using tolvane_tests::TempDir;

using tolvane_tests::read_text;

// Member order matters: the plugin is declared last and so destroyed first, joining its worker
// while the registry, the resources and the folder still exist.
struct Fixture {
  TempDir dir;
  KvStoreRegistry registry{std::make_shared<RealKvFs>(), KvStoreOptions{json::object(), 50ms}};
  ResourceTable resources;
  // Names a subfolder that is not created here, so tests that need a file in it beforehand must
  // make the folder themselves.
  StorePlugin plugin{[this]() -> Expected<fs::path, std::string> { return dir.path() / "data"; }, registry,
                     resources};

  // Runs one call and returns the parsed answer; fails the test on a failure reply.
  json ok(const std::string& command, const json& args) {
    Reply r = plugin.run(command, args);
    EXPECT_TRUE(r.ok) << command << " " << args.dump() << " → " << r.body;
    return json::parse(r.body);
  }
  // Returns the failure text without its JSON quotes. It uses EXPECT because ASSERT cannot be used
  // in a function that returns a value; the empty string then stands in for a body of the wrong
  // type.
  std::string failure(const std::string& command, const json& args) {
    Reply r = plugin.run(command, args);
    EXPECT_FALSE(r.ok) << command << " " << args.dump() << " → " << r.body;
    json body = json::parse(r.body);
    EXPECT_TRUE(body.is_string()) << r.body;
    return body.is_string() ? body.get<std::string>() : "";
  }
};

TEST(StorePlugin, CommandsActOnTheSharedInstance) {
  Fixture f;
  json rid = f.ok("load", {{"path", "settings.json"}});
  ASSERT_TRUE(rid.is_number_unsigned());

  // Nothing has been set yet, so the flag is false; the key "nothing", set to null below, gives
  // the same null with true.
  EXPECT_EQ(f.ok("get", {{"rid", rid}, {"key", "root"}}), json::array({nullptr, false}));
  EXPECT_EQ(f.ok("set", {{"rid", rid}, {"key", "root"}, {"value", {{"schemaVersion", 3}}}}), nullptr);
  EXPECT_EQ(f.ok("set", {{"rid", rid}, {"key", "nothing"}, {"value", nullptr}}), nullptr);
  EXPECT_EQ(f.ok("get", {{"rid", rid}, {"key", "root"}}), json::array({{{"schemaVersion", 3}}, true}));
  EXPECT_EQ(f.ok("get", {{"rid", rid}, {"key", "nothing"}}), json::array({nullptr, true}));
  EXPECT_EQ(f.ok("has", {{"rid", rid}, {"key", "root"}}), true);
  // The expected order is by name, not by insertion: "root" was set first but comes second.
  EXPECT_EQ(f.ok("keys", {{"rid", rid}}), json::array({"nothing", "root"}));
  EXPECT_EQ(f.ok("values", {{"rid", rid}}), json::array({nullptr, {{"schemaVersion", 3}}}));
  EXPECT_EQ(f.ok("entries", {{"rid", rid}}),
            json::array({json::array({"nothing", nullptr}), json::array({"root", {{"schemaVersion", 3}}})}));
  EXPECT_EQ(f.ok("length", {{"rid", rid}}), 2);
  EXPECT_EQ(f.ok("delete", {{"rid", rid}, {"key", "nothing"}}), true);
  // The first delete removed the key, so the repeat reports that there was nothing to remove.
  EXPECT_EQ(f.ok("delete", {{"rid", rid}, {"key", "nothing"}}), false);

  // The back end's view: the registry's instance for the same file, before any save.
  auto backend = f.registry.open(f.dir.path() / "data" / "settings.json");
  ASSERT_TRUE(backend.has_value());
  EXPECT_EQ((*backend)->get("root"), json({{"schemaVersion", 3}}));
  EXPECT_FALSE(fs::exists(f.dir.path() / "data" / "settings.json"));

  (*backend)->set("translationsConfigs", json::object());
  // The other direction: a value set through the registry's instance shows up under the page's id
  // without a reload.
  EXPECT_EQ(f.ok("has", {{"rid", rid}, {"key", "translationsConfigs"}}), true);

  EXPECT_EQ(f.ok("save", {{"rid", rid}}), nullptr);
  // The key "nothing" was deleted before the save, so only the two remaining keys are in the file.
  EXPECT_EQ(json::parse(read_text(f.dir.path() / "data" / "settings.json")),
            json({{"root", {{"schemaVersion", 3}}}, {"translationsConfigs", json::object()}}));

  EXPECT_EQ(f.ok("clear", {{"rid", rid}}), nullptr);
  // Clearing empties the store in memory; the reload that follows shows that the two saved keys
  // can still be read from disk.
  EXPECT_EQ(f.ok("length", {{"rid", rid}}), 0);
  EXPECT_EQ(f.ok("reload", {{"rid", rid}}), nullptr);
  EXPECT_EQ(f.ok("length", {{"rid", rid}}), 2) << "reload brings back the saved file";
  EXPECT_EQ(f.ok("reset", {{"rid", rid}}), nullptr);
  EXPECT_EQ(f.ok("keys", {{"rid", rid}}), json::array());
}

TEST(StorePlugin, LoadAndGetStoreReachTheSameInstance) {
  Fixture f;
  // get_store only looks up what is open, so it answers null here instead of opening the file as
  // load would.
  EXPECT_EQ(f.ok("get_store", {{"path", "settings.json"}}), nullptr) << "nothing is open yet";
  json first = f.ok("load", {{"path", "settings.json"}});
  json second = f.ok("load", {{"path", "settings.json"}});
  json found = f.ok("get_store", {{"path", "settings.json"}});
  ASSERT_TRUE(found.is_number_unsigned());
  // Written through one id and read through the other two, which passes only if all three lead to
  // one store.
  f.ok("set", {{"rid", first}, {"key", "k"}, {"value", 1}});
  EXPECT_EQ(f.ok("get", {{"rid", second}, {"key", "k"}}), json::array({1, true}));
  EXPECT_EQ(f.ok("get", {{"rid", found}, {"key", "k"}}), json::array({1, true}));

  // Closing one handle leaves the instance and the other handles alone.
  ASSERT_TRUE(f.resources.close(first.get<uint32_t>()));
  EXPECT_EQ(f.ok("get", {{"rid", second}, {"key", "k"}}), json::array({1, true}));
  // The closed id must be refused even though the store behind it is still in use.
  EXPECT_NE(f.failure("get", {{"rid", first}, {"key", "k"}}).find("not an open store"), std::string::npos);
}

TEST(StorePlugin, BadArgumentsAndFailuresAnswerWithPlainText) {
  Fixture f;
  // A valid id lets the later cases get past the rid check and fail on the argument they are
  // about.
  json rid = f.ok("load", {{"path", "settings.json"}});
  struct Case {
    std::string command;
    json args;
    std::string mentions;
  };
  // Each case names a fragment the error must contain, here mostly the argument's name in
  // backticks, so the rest of the wording stays free. The id 99999 is within range and fails only
  // at the lookup, hence the number in its message. The name with a NUL is built with length 3,
  // since as a plain C string it would shrink to "a" and be accepted.
  const Case cases[] = {
      {"load", json::object(), "`path`"},
      {"load", {{"path", 7}}, "`path`"},
      {"load", {{"path", ""}}, "`path`"},
      // Only a plain name: nothing outside the data folder, not even below it.
      {"load", {{"path", "../settings.json"}}, "`path`"},
      {"load", {{"path", "/tmp/settings.json"}}, "`path`"},
      {"load", {{"path", "sub/settings.json"}}, "`path`"},
      {"load", {{"path", "./settings.json"}}, "`path`"},
      {"load", {{"path", ".."}}, "`path`"},
      {"load", {{"path", "."}}, "`path`"},
      {"load", {{"path", std::string("a\0b", 3)}}, "`path`"},
      {"get_store", {{"path", "../settings.json"}}, "`path`"},
      {"get", {{"key", "k"}}, "`rid`"},
      {"get", {{"rid", "1"}, {"key", "k"}}, "`rid`"},
      {"get", {{"rid", -1}, {"key", "k"}}, "`rid`"},
      {"get", {{"rid", rid}}, "`key`"},
      {"set", {{"rid", rid}, {"key", "k"}}, "`value`"},
      {"has", {{"rid", rid}, {"key", 3}}, "`key`"},
      {"keys", {{"rid", 99999}}, "99999"},
      {"keys", json::array(), "`rid`"},
      {"frobnicate", {{"rid", rid}}, "not found"},
  };
  for (const Case& c : cases) {
    std::string text = f.failure(c.command, c.args);
    EXPECT_NE(text.find(c.mentions), std::string::npos) << c.command << " " << c.args.dump() << " → " << text;
  }

  // Made by hand because no store has been saved yet, and opening the output file would fail
  // without its folder.
  fs::create_directories(f.dir.path() / "data");
  std::ofstream(f.dir.path() / "data" / "broken.json") << "{\"a\": ";
  EXPECT_NE(f.failure("load", {{"path", "broken.json"}}).find("parse store file"), std::string::npos);
  EXPECT_EQ(read_text(f.dir.path() / "data" / "broken.json"), "{\"a\": ") << "a corrupt file is kept";

  // A second plugin on the same registry whose folder lookup fails, to show that the lookup's own
  // error reaches the caller.
  StorePlugin no_data_dir([]() -> Expected<fs::path, std::string> { return unexpected(std::string("no home")); },
                          f.registry, f.resources);
  Reply r = no_data_dir.run("load", {{"path", "settings.json"}});
  EXPECT_FALSE(r.ok);
  // The quotes belong to the body: a failure is sent as a JSON string.
  EXPECT_EQ(r.body, "\"no home\"");
}

TEST(StorePlugin, QueuedCallsRunInArrivalOrder) {
  Fixture f;
  json rid = f.ok("load", {{"path", "settings.json"}});
  std::vector<std::future<Reply>> answers;
  // All fifty calls write the same key, 0 up to 49, so the value left at the end shows whether
  // they ran in order.
  for (int i = 0; i < 50; ++i) {
    // Shared because the queue stores its tasks as std::function, which needs copyable captures,
    // and a promise can only be moved.
    auto promise = std::make_shared<std::promise<Reply>>();
    answers.push_back(promise->get_future());
    f.plugin.handle("set", {{"rid", rid}, {"key", "n"}, {"value", i}},
                    [promise](Reply r) { promise->set_value(std::move(r)); });
  }
  auto last = std::make_shared<std::promise<Reply>>();
  auto last_answer = last->get_future();
  // Queued after every set, so with a single worker it must read the last value, 49.
  f.plugin.handle("get", {{"rid", rid}, {"key", "n"}}, [last](Reply r) { last->set_value(std::move(r)); });
  for (auto& a : answers) EXPECT_TRUE(a.get().ok);
  ASSERT_EQ(last_answer.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(json::parse(last_answer.get().body), json::array({49, true}));
}

TEST(StorePlugin, ChangesReachTheFileByThemselves) {
  Fixture f;
  json rid = f.ok("load", {{"path", "prefs.json"}});
  f.ok("set", {{"rid", rid}, {"key", "k"}, {"value", "v"}});
  const fs::path file = f.dir.path() / "data" / "prefs.json";  // the data folder is made on the way
  // Polls up to 300 times at 10 ms, about 3 seconds, and stops as soon as the file appears. No
  // save is called, so the store has to write it unprompted.
  for (int i = 0; i < 300 && !fs::exists(file); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(json::parse(read_text(file)), json({{"k", "v"}}));
}

}  // namespace
}  // namespace tolvane_lib::shell
