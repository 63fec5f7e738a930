#include "core/kv_store.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace tolvane_lib {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

using tolvane_tests::TempDir;

using tolvane_tests::read_text;
using tolvane_tests::write_text;

KvStoreOptions no_autosave() {
  KvStoreOptions o;
  o.autosave_delay = 0ms;
  return o;
}

std::shared_ptr<KvStore> open_real(const fs::path& p, KvStoreOptions o = no_autosave()) {
  auto s = KvStore::open(p, std::make_shared<RealKvFs>(), std::move(o));
  EXPECT_TRUE(s.has_value()) << (s ? "" : s.error());
  return s ? *s : nullptr;
}

// Keeps files in memory; counts reads and writes and can be told to fail.
class FakeKvFs : public KvFs {
 public:
  Expected<std::optional<std::string>, std::string> read(const fs::path& path) override {
    std::lock_guard lock(mu);
    ++reads;
    if (fail_reads) return unexpected(std::string("read refused"));
    auto it = files.find(path.string());
    if (it == files.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Expected<Unit, std::string> write_atomic(const fs::path& path, const std::string& bytes) override {
    std::lock_guard lock(mu);
    ++writes;
    if (fail_writes) return unexpected(std::string("disk full"));
    files[path.string()] = bytes;
    return Unit{};
  }
  Expected<bool, std::string> rename_to_new(const fs::path& from, const fs::path& to) override {
    std::lock_guard lock(mu);
    if (files.contains(to.string())) return false;
    auto node = files.extract(from.string());
    if (node.empty()) return unexpected(std::string("no such file"));
    node.key() = to.string();
    files.insert(std::move(node));
    return true;
  }
  int write_count() {
    std::lock_guard lock(mu);
    return writes;
  }
  std::optional<json> file_json(const std::string& path) {
    std::lock_guard lock(mu);
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return json::parse(it->second);
  }

  std::mutex mu;
  std::map<std::string, std::string> files;
  int reads = 0;
  int writes = 0;
  bool fail_reads = false;
  bool fail_writes = false;
};

TEST(KvStore, OperationsOnTheInMemoryObject) {
  TempDir dir;
  auto store = open_real(dir.path() / "settings.json");
  ASSERT_TRUE(store);
  EXPECT_EQ(store->length(), 0u);
  EXPECT_EQ(store->get("root"), std::nullopt);
  EXPECT_FALSE(store->has("root"));

  store->set("root", json{{"schemaVersion", 3}});
  store->set("b", json::array({1, 2}));
  store->set("a", nullptr);
  EXPECT_EQ(store->get("root"), json({{"schemaVersion", 3}}));
  EXPECT_EQ(store->get("a"), json(nullptr)) << "a stored null is a value, not an absent key";
  EXPECT_TRUE(store->has("a"));
  EXPECT_EQ(store->length(), 3u);
  EXPECT_EQ(store->keys(), (std::vector<std::string>{"a", "b", "root"}));
  EXPECT_EQ(store->values(), (std::vector<json>{nullptr, json::array({1, 2}), json{{"schemaVersion", 3}}}));
  auto entries = store->entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1], (std::pair<std::string, json>{"b", json::array({1, 2})}));

  store->set("b", "replaced");
  EXPECT_EQ(store->get("b"), json("replaced"));
  EXPECT_TRUE(store->erase("b"));
  EXPECT_FALSE(store->erase("b"));
  EXPECT_FALSE(store->has("b"));
  store->clear();
  EXPECT_EQ(store->length(), 0u);
}

TEST(KvStore, ResetRestoresTheDefaultsAndClearEmpties) {
  FakeKvFs* fake = new FakeKvFs;
  std::shared_ptr<KvFs> fsys(fake);
  KvStoreOptions o = no_autosave();
  o.defaults = json{{"theme", "dark"}};
  auto store = *KvStore::open("/data/s.json", fsys, o);
  EXPECT_EQ(store->snapshot(), o.defaults) << "a missing file opens as the defaults";
  store->set("theme", "light");
  store->set("extra", 1);
  store->reset();
  EXPECT_EQ(store->snapshot(), o.defaults);
  store->clear();
  EXPECT_EQ(store->snapshot(), json::object());
}

TEST(KvStore, SaveWritesAJsonObjectThatAFreshOpenReadsBack) {
  TempDir dir;
  const fs::path file = dir.path() / "nested" / "deeper" / "settings.json";
  auto store = open_real(file);
  store->set("root", json{{"managedClones", json::array()}, {"schemaVersion", 3}});
  store->set("translationsConfigs", json{{"/repo", json{{"projects", json::array()}}}});
  ASSERT_TRUE(store->save().has_value());

  json on_disk = json::parse(read_text(file));
  EXPECT_EQ(on_disk, store->snapshot());
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    EXPECT_EQ(entry.path().filename(), "settings.json") << "no temporary file may be left behind";
  }
  auto again = open_real(file);
  EXPECT_EQ(again->snapshot(), store->snapshot());
}

TEST(KvStore, OpensFilesWrittenByTheInterface) {
  TempDir dir;
  const fs::path file = dir.path() / "settings.json";
  write_text(file, R"({"root":{"schemaVersion":3,"aiChatWidth":380},"translationsConfigs":{}})");
  auto store = open_real(file);
  EXPECT_EQ(store->get("root"), json({{"schemaVersion", 3}, {"aiChatWidth", 380}}));
  EXPECT_EQ(store->get("translationsConfigs"), json::object());
}

TEST(KvStore, ACorruptFileFailsTheOpenAndStaysUntouched) {
  struct Case {
    std::string text;
    std::string error_mentions;
  };
  const Case cases[] = {
      {R"({"root": {"a": 1)", "parse store file"},
      {"", "parse store file"},
      {"not json", "parse store file"},
      {"[1, 2]", "not a JSON object"},
      {"42", "not a JSON object"},
      {"null", "not a JSON object"},
      {R"({"root":)" + std::string(100000, '[') + std::string(100000, ']') + "}", "nested deeper than 512 levels at byte 519"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path file = dir.path() / "settings.json";
    write_text(file, c.text);
    auto store = KvStore::open(file, std::make_shared<RealKvFs>(), no_autosave());
    ASSERT_FALSE(store.has_value()) << c.text;
    EXPECT_NE(store.error().find(c.error_mentions), std::string::npos) << store.error();
    EXPECT_NE(store.error().find(file.string()), std::string::npos) << store.error();
    EXPECT_EQ(read_text(file), c.text);
  }
}

TEST(KvStore, ReloadTakesTheFileAndKeepsMemoryWhenTheFileIsBad) {
  TempDir dir;
  const fs::path file = dir.path() / "settings.json";
  write_text(file, R"({"a": 1})");
  auto store = open_real(file);
  store->set("unsaved", true);

  write_text(file, R"({"a": 2, "b": 3})");
  ASSERT_TRUE(store->reload().has_value());
  EXPECT_EQ(store->snapshot(), json({{"a", 2}, {"b", 3}}));

  write_text(file, "{broken");
  auto failed = store->reload();
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().find("parse store file"), std::string::npos);
  EXPECT_EQ(store->snapshot(), json({{"a", 2}, {"b", 3}}));

  fs::remove(file);
  ASSERT_TRUE(store->reload().has_value());
  EXPECT_EQ(store->snapshot(), json::object()) << "a vanished file reloads as the defaults";
}

TEST(KvStore, FailuresOfTheFileSystemAreReturned) {
  auto fake = std::make_shared<FakeKvFs>();
  fake->fail_reads = true;
  auto opened = KvStore::open("/data/s.json", fake, no_autosave());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), "read refused");

  fake->fail_reads = false;
  auto store = *KvStore::open("/data/s.json", fake, no_autosave());
  store->set("k", 1);
  fake->fail_writes = true;
  auto saved = store->save();
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "disk full");
  EXPECT_EQ(store->get("k"), json(1)) << "a failed save keeps the values";
}

TEST(RealKvFs, ReplacesTheFileAndReportsAnUnwritableFolder) {
  TempDir dir;
  RealKvFs real;
  const fs::path file = dir.path() / "s.json";
  ASSERT_TRUE(real.write_atomic(file, "first").has_value());
  ASSERT_TRUE(real.write_atomic(file, "second").has_value());
  EXPECT_EQ(read_text(file), "second");
  EXPECT_EQ(real.read(file).value(), std::optional<std::string>("second"));
  EXPECT_EQ(real.read(dir.path() / "missing.json").value(), std::nullopt);

  write_text(dir.path() / "plain-file", "x");
  auto blocked = real.write_atomic(dir.path() / "plain-file" / "s.json", "{}");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_NE(blocked.error().find("plain-file"), std::string::npos) << blocked.error();

  auto is_dir = real.read(dir.path());
  ASSERT_FALSE(is_dir.has_value());
  EXPECT_NE(is_dir.error().find(dir.path().string()), std::string::npos) << is_dir.error();
}

TEST(KvStore, AutosaveWritesOnceAfterTheLastChange) {
  auto fake = std::make_shared<FakeKvFs>();
  KvStoreOptions o;
  o.autosave_delay = 300ms;
  auto store = *KvStore::open("/data/s.json", fake, o);
  for (int i = 0; i < 5; ++i) {
    store->set("count", i);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(fake->write_count(), 0) << "nothing is written before the delay has passed";

  for (int waited = 0; waited < 300 && fake->write_count() == 0; ++waited) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(fake->write_count(), 1);
  EXPECT_EQ(fake->file_json("/data/s.json"), json({{"count", 4}}));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(fake->write_count(), 1) << "an unchanged store is not written again";
}

TEST(KvStore, AnExplicitSaveLeavesNothingForTheAutosave) {
  auto fake = std::make_shared<FakeKvFs>();
  KvStoreOptions o;
  o.autosave_delay = 50ms;
  auto store = *KvStore::open("/data/s.json", fake, o);
  store->set("k", "v");
  ASSERT_TRUE(store->save().has_value());
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(fake->write_count(), 1);
}

TEST(KvStore, ClosingWritesPendingChangesAtOnce) {
  auto fake = std::make_shared<FakeKvFs>();
  KvStoreOptions o;
  o.autosave_delay = 10s;
  auto store = *KvStore::open("/data/s.json", fake, o);
  store->set("k", "v");
  auto started = std::chrono::steady_clock::now();
  store.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "closing must not wait for the timer";
  EXPECT_EQ(fake->file_json("/data/s.json"), json({{"k", "v"}}));
}

TEST(KvStore, AFailingAutosaveKeepsTheStoreUsable) {
  auto fake = std::make_shared<FakeKvFs>();
  fake->fail_writes = true;
  KvStoreOptions o;
  o.autosave_delay = 20ms;
  auto store = *KvStore::open("/data/s.json", fake, o);
  store->set("k", 1);
  for (int waited = 0; waited < 300 && fake->write_count() == 0; ++waited) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(fake->write_count(), 1);
  fake->fail_writes = false;
  store->set("k", 2);
  for (int waited = 0; waited < 300 && fake->write_count() < 2; ++waited) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(fake->file_json("/data/s.json"), json({{"k", 2}}));
}

TEST(KvStore, WithLockMakesReadModifyWriteSequencesAtomic) {
  auto fake = std::make_shared<FakeKvFs>();
  auto store = *KvStore::open("/data/s.json", fake, no_autosave());
  store->set("n", 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        store->with_lock([](KvStore& s) { s.set("n", s.get("n")->get<int>() + 1); });
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(store->get("n"), json(8 * 500));
  int result = store->with_lock([](KvStore& s) { return s.get("n")->get<int>(); });
  EXPECT_EQ(result, 8 * 500);
}

TEST(KvStoreRegistry, OneInstancePerResolvedPath) {
  TempDir dir;
  fs::create_directories(dir.path() / "data");
  fs::create_directory_symlink(dir.path() / "data", dir.path() / "link");
  KvStoreRegistry registry(std::make_shared<RealKvFs>(), no_autosave());

  auto first = registry.open(dir.path() / "data" / "settings.json");
  ASSERT_TRUE(first.has_value()) << first.error();
  const fs::path same_spellings[] = {
      dir.path() / "data" / "settings.json",
      dir.path() / "data" / "." / "settings.json",
      dir.path() / "data" / "sub" / ".." / "settings.json",
      dir.path() / "link" / "settings.json",
  };
  for (const auto& p : same_spellings) {
    auto again = registry.open(p);
    ASSERT_TRUE(again.has_value()) << p;
    EXPECT_EQ(again->get(), first->get()) << p;
    EXPECT_EQ(registry.find(p), *first) << p;
  }
  auto other = registry.open(dir.path() / "data" / "other.json");
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(other->get(), first->get());

  (*first)->set("root", json{{"managedClones", json::array({"x"})}});
  EXPECT_EQ((*registry.open(dir.path() / "link" / "settings.json"))->get("root"),
            json({{"managedClones", json::array({"x"})}}))
      << "a value set through one opener is seen by the other before any save";
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "settings.json"));
}

TEST(KvStoreRegistry, RelativePathsResolveAgainstTheWorkingFolder) {
  TempDir dir;
  KvStoreRegistry registry(std::make_shared<RealKvFs>(), no_autosave());
  auto resolved = KvStoreRegistry::resolve("settings.json");
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(*resolved, fs::weakly_canonical(fs::current_path() / "settings.json"));
  EXPECT_FALSE(KvStoreRegistry::resolve("").has_value());
  EXPECT_EQ(registry.find(dir.path() / "never-opened.json"), nullptr);
}

TEST(KvStoreRegistry, AFailedOpenIsNotRemembered) {
  TempDir dir;
  const fs::path file = dir.path() / "settings.json";
  write_text(file, "{oops");
  KvStoreRegistry registry(std::make_shared<RealKvFs>(), no_autosave());
  ASSERT_FALSE(registry.open(file).has_value());
  EXPECT_EQ(registry.find(file), nullptr);
  write_text(file, R"({"fixed": true})");
  auto store = registry.open(file);
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ((*store)->get("fixed"), json(true));
}

TEST(KvStoreRegistry, ConcurrentFirstOpensShareOneInstance) {
  auto fake = std::make_shared<FakeKvFs>();
  KvStoreRegistry registry(fake, no_autosave());
  std::vector<std::shared_ptr<KvStore>> got(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] { got[i] = *registry.open("/tmp/kv-store-test-shared/settings.json"); });
  }
  for (auto& t : threads) t.join();
  for (const auto& s : got) EXPECT_EQ(s, got[0]);
  EXPECT_EQ(fake->reads, 1) << "the file is read once";
}

}  // namespace
}  // namespace tolvane_lib

namespace tolvane_lib {
namespace {

// A store file kept aside, whether it could be opened or not: the first free name wins, the file
// keeps its bytes, and an open store starts over empty without writing the old contents back.
TEST(KvStoreRegistry, SetAsideKeepsTheFileUnderTheFirstFreeNameAndStartsOver) {
  struct Case {
    const char* name;
    const char* bytes;
    bool opened;
    std::vector<std::string> taken;
    const char* kept_as;
  };
  const std::vector<Case> cases = {
      {"a broken file, never opened", "{\"root\": ", false, {}, "s.json.aside-0"},
      {"an open store", "{\"root\": {\"schemaVersion\": 4}}", true, {}, "s.json.aside-0"},
      {"a name already taken", "[1]", false, {"s.json.aside-0", "s.json.aside-1"}, "s.json.aside-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.path() / "s.json";
    write_text(file, c.bytes);
    for (const auto& t : c.taken) write_text(dir.path() / t, "taken");
    KvStoreRegistry registry(std::make_shared<RealKvFs>(), no_autosave());
    std::shared_ptr<KvStore> open;
    if (c.opened) {
      auto opened = registry.open(file);
      ASSERT_TRUE(opened.has_value());
      open = *opened;
    }
    auto kept = registry.set_aside(file, [](int attempt) { return "s.json.aside-" + std::to_string(attempt); });
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_EQ(*kept, dir.path() / c.kept_as);
    EXPECT_EQ(read_text(*kept), c.bytes);
    EXPECT_FALSE(fs::exists(file));
    for (const auto& t : c.taken) EXPECT_EQ(read_text(dir.path() / t), "taken");
    if (open) {
      EXPECT_EQ(open->snapshot(), json::object());
      open.reset();
    }
    // The next first use starts from the defaults and writes them, not the old contents.
    auto fresh = registry.open(file);
    ASSERT_TRUE(fresh.has_value()) << fresh.error();
    EXPECT_EQ((*fresh)->snapshot(), json::object());
    ASSERT_TRUE((*fresh)->save().has_value());
    EXPECT_EQ(json::parse(read_text(file)), json::object());
  }
}

TEST(KvStoreRegistry, SetAsideOfAMissingFileFailsWithTheSystemText) {
  TempDir dir;
  KvStoreRegistry registry(std::make_shared<RealKvFs>(), no_autosave());
  auto kept = registry.set_aside(dir.path() / "s.json", [](int) { return std::string("s.json.aside"); });
  ASSERT_FALSE(kept.has_value());
  EXPECT_NE(kept.error().find("No such file or directory"), std::string::npos) << kept.error();
}

}  // namespace
}  // namespace tolvane_lib
