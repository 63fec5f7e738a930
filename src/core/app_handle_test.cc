/*
 * Checks the two helpers that commands use to reach the data folder and the settings store.
 * FakeApp opens its stores through a real KvStoreRegistry, so the sharing of one instance is
 * exercised for real, while its file layer keeps nothing. Setting dir_error makes the folder fail,
 * and with it the opening of a store.
 */
#include "core/app_handle.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/kv_store.h"

namespace tolvane_lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using nlohmann::json;

// An application whose data folder and stores come from a private registry.
class FakeApp : public AppHandle {
 public:
  Expected<fs::path, std::string> app_data_dir() const override {
    if (dir_error) return unexpected(*dir_error);
    return fs::path("/fake/data/io.brindlecot.tolvane");
  }
  Expected<std::shared_ptr<KvStore>, std::string> store(const std::string& relative) override {
    // Recorded before the folder is resolved, so failed attempts are listed too.
    opened.push_back(relative);
    auto dir = app_data_dir();
    if (!dir) return unexpected(dir.error());
    // The registry returns the existing instance when the same path is opened again, which is what
    // lets two callers share data.
    return registry.open(*dir / relative);
  }
  std::shared_ptr<Channel> channel(uint32_t) override { return nullptr; }

  std::optional<std::string> dir_error;
  std::vector<std::string> opened;
  // A zero delay turns autosave off, so no timer thread starts and nothing is written when a store
  // is destroyed.
  KvStoreRegistry registry{std::make_shared<MemoryFs>(), KvStoreOptions{json::object(), 0ms}};

 private:
  class MemoryFs : public KvFs {
   public:
    Expected<std::optional<std::string>, std::string> read(const fs::path&) override {
      // No value means that the file does not exist, so a store starts from the defaults, here an
      // empty object.
      return std::optional<std::string>();
    }
    Expected<Unit, std::string> write_atomic(const fs::path&, const std::string&) override { return Unit{}; }
    Expected<bool, std::string> rename_to_new(const fs::path&, const fs::path&) override { return true; }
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
  ui_side->set("root", json{{"managedClones", json::array({json{{"owner", "acme"}}})}});

  Result<json> seen = with_settings_store(app, [](std::shared_ptr<KvStore> store) -> Result<json> {
    // get gives a copy, or nothing for an absent key, which becomes JSON null here.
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
  // Compares pointers: a second instance with equal contents would not pass.
  EXPECT_EQ(*handle, ui_side);

  // A failure of the work must come back as it is, not wrapped in the `io` error used when opening
  // fails.
  Result<Unit> failed = with_settings_store(app, [](std::shared_ptr<KvStore>) -> Result<Unit> {
    return unexpected(AppError::local_config_missing("/repo"));
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), AppError::local_config_missing("/repo")) << "the work's error is unchanged";
}

TEST(WithSettingsStore, AStoreThatCannotBeOpenedFailsWithoutRunningTheWork) {
  FakeApp app;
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

}  // namespace
}  // namespace tolvane_lib
