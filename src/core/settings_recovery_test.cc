#include "core/settings_recovery.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tolvane_lib::settings_recovery {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using tolvane_tests::TempDir;

// 2026-12-17T09:05:03Z
const system_clock::time_point kNow = system_clock::from_time_t(1797498303);

TEST(KeptName, StampsTheUtcTimeAndCountsFurtherAttempts) {
  EXPECT_EQ(kept_name(kNow, 0), "settings.json.unreadable-20261217-090503");
  EXPECT_EQ(kept_name(kNow, 1), "settings.json.unreadable-20261217-090503-2");
  EXPECT_EQ(kept_name(kNow + 500ms, 2), "settings.json.unreadable-20261217-090503-3");
}

TEST(SetAsideSettings, KeepsTheFileBesideItOrSaysWhyNotNamingIt) {
  TempDir dir;
  KvStoreRegistry registry;
  tolvane_tests::write_text(dir.path() / "settings.json", "{");
  auto kept = set_aside_settings_with(registry, dir.path(), kNow);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(*kept, (dir.path() / "settings.json.unreadable-20261217-090503").string());
  EXPECT_EQ(tolvane_tests::read_text(*kept), "{");

  auto again = set_aside_settings_with(registry, dir.path(), kNow);
  ASSERT_FALSE(again.has_value());
  const auto* io = again.error().as<AppError::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, (dir.path() / "settings.json").string());
  EXPECT_NE(io->message.find("No such file or directory"), std::string::npos) << io->message;
}

}  // namespace
}  // namespace tolvane_lib::settings_recovery
