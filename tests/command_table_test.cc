// The product's command table, called by name with JSON as the interface calls it.

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/command_table.h"
#include "bridge/dispatcher.h"
#include "bridge/rows.h"
#include "core/app_handle.h"
#include "core/kv_store.h"
#include "repos/clones.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace tolvane_lib::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using tolvane_tests::TestApp;

class CommandTableTest : public ::testing::Test {
 protected:
  Reply call(const std::string& name, const json& args) {
    auto state = std::make_shared<std::promise<Reply>>();
    auto future = state->get_future();
    bool handled = dispatcher_.dispatch(name, args, [state](Reply r) { state->set_value(std::move(r)); });
    if (!handled) return Reply{false, not_found_reply(name)};
    if (future.wait_for(20s) != std::future_status::ready) return Reply{false, "<no reply>"};
    return future.get();
  }

  tolvane_tests::TempDir data_;
  tolvane_tests::TempDir repo_;
  TestApp app_{data_.path()};
  runtime::Runtime rt_{runtime::Runtime::Options{.workers = 2}};
  Dispatcher dispatcher_{command_table(), rt_, &app_};
};

TEST_F(CommandTableTest, NamesAreUnique) {
  std::set<std::string> names;
  for (const CommandSpec& spec : command_table()) EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
  EXPECT_TRUE(names.count("log_event"));
}

TEST_F(CommandTableTest, ConfigurationStorageRoundTrips) {
  const std::string repo = repo_.path().string();
  const std::string text = R"({"projects":[{"name":"web","sourceLanguage":"en","localesDir":"locales"}]})";

  Reply written = call("write_translations_config", {{"repoPath", repo}, {"contents", text}, {"overwrite", false}});
  ASSERT_TRUE(written.ok) << written.body;
  EXPECT_EQ(json::parse(written.body), (repo_.path() / ".translations.json").string());

  Reply again = call("write_translations_config", {{"repoPath", repo}, {"contents", text}, {"overwrite", false}});
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(json::parse(again.body)["kind"], "config_already_exists");

  Reply read = call("read_translations_config", {{"repoPath", repo}});
  ASSERT_TRUE(read.ok) << read.body;
  EXPECT_EQ(json::parse(read.body), text);

  Reply saved = call("write_local_translations_config", {{"repoPath", repo}, {"raw", text}});
  ASSERT_TRUE(saved.ok) << saved.body;
  EXPECT_EQ(saved.body, "null");

  const std::string sorted =
      R"({"projects":[{"localesDir":"locales","name":"web","sourceLanguage":"en"}]})";
  Reply local = call("read_local_translations_config", {{"repoPath", repo}});
  ASSERT_TRUE(local.ok) << local.body;
  EXPECT_EQ(json::parse(local.body), sorted);

  // The key is the canonical path: the stored entry is found through a link as well.
  std::filesystem::create_symlink(repo_.path(), data_.path() / "link");
  Reply through_link = call("read_local_translations_config", {{"repoPath", (data_.path() / "link").string()}});
  ASSERT_TRUE(through_link.ok) << through_link.body;

  app_.restart();
  Reply after_restart = call("read_local_translations_config", {{"repoPath", repo}});
  ASSERT_TRUE(after_restart.ok) << after_restart.body;
  EXPECT_EQ(json::parse(after_restart.body), sorted);

  Reply deleted = call("delete_local_translations_config", {{"repoPath", repo}});
  ASSERT_TRUE(deleted.ok) << deleted.body;
  Reply gone = call("read_local_translations_config", {{"repoPath", repo}});
  ASSERT_FALSE(gone.ok);
  EXPECT_EQ(json::parse(gone.body),
            (json{{"kind", "local_config_missing"}, {"repo_path", std::filesystem::canonical(repo_.path()).string()}}));
}

TEST_F(CommandTableTest, BadBodyLeavesTheStoreUntouched) {
  Reply reply = call("write_local_translations_config", {{"repoPath", repo_.path().string()}, {"raw", "{"}});
  ASSERT_FALSE(reply.ok);
  json error = json::parse(reply.body);
  EXPECT_EQ(error["kind"], "io");
  EXPECT_EQ(error["message"].get<std::string>().rfind("parse config body: ", 0), 0u) << error;
  EXPECT_FALSE(std::filesystem::exists(data_.path() / "settings.json"));
}

TEST_F(CommandTableTest, ArgumentsAreCheckedBeforeAnyWork) {
  Reply reply = call("write_translations_config", {{"repoPath", repo_.path().string()}, {"contents", "x"}, {"overwrite", "true"}});
  ASSERT_FALSE(reply.ok);
  std::string message = json::parse(reply.body).get<std::string>();
  EXPECT_EQ(message.rfind("invalid args `overwrite` for command `write_translations_config`: ", 0), 0u) << message;
  EXPECT_FALSE(std::filesystem::exists(repo_.path() / ".translations.json"));
}

TEST_F(CommandTableTest, LanguagesAndFormatterFiles) {
  std::filesystem::create_directories(repo_.path() / "locales" / "de");
  std::filesystem::create_directories(repo_.path() / "locales" / "en");
  tolvane_tests::write_text(repo_.path() / "locales" / "en" / "common.json", "{\"a\":\"b\"}");
  tolvane_tests::write_text(repo_.path() / ".prettierrc", "{\"printWidth\":100}");
  const std::string repo = repo_.path().string();

  Reply languages = call("list_project_languages", {{"repoPath", repo}, {"localesDir", "locales"}});
  ASSERT_TRUE(languages.ok) << languages.body;
  EXPECT_EQ(languages.body, R"(["de","en"])");

  Reply formatter = call("read_formatter_configs", {{"repoPath", repo}, {"localesDir", "locales"}});
  ASSERT_TRUE(formatter.ok) << formatter.body;
  EXPECT_EQ(formatter.body, R"([{"path":".prettierrc","contents":"{\"printWidth\":100}"}])");

  Reply escaping = call("read_formatter_configs", {{"repoPath", repo}, {"localesDir", "../x"}});
  ASSERT_FALSE(escaping.ok);
  EXPECT_EQ(json::parse(escaping.body),
            (json{{"kind", "io"}, {"path", "../x"}, {"message", "locales_dir must not escape the repo root"}}));

  Reply files = call("read_locale_files", {{"repoPath", repo}, {"localesDir", "locales"}, {"sourceLanguage", "en"}});
  ASSERT_TRUE(files.ok) << files.body;
  json list = json::parse(files.body);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["path"], "locales/en/common.json");

  // Folders the configuration names are languages whatever their names.
  tolvane_tests::write_text(repo_.path() / "locales" / "base" / "code.json", "{}");
  tolvane_tests::write_text(repo_.path() / "locales" / "_shared" / "a.json", "{}");
  Reply named = call("list_project_languages",
                     {{"repoPath", repo}, {"localesDir", "locales"}, {"configuredLanguages", {"base"}}});
  ASSERT_TRUE(named.ok) << named.body;
  EXPECT_EQ(named.body, R"(["base","de","en"])");
  Reply read = call("read_locale_files", {{"repoPath", repo}, {"localesDir", "locales"}, {"sourceLanguage", "base"},
                                          {"configuredLanguages", {"_shared"}}});
  ASSERT_TRUE(read.ok) << read.body;
  EXPECT_EQ(json::parse(read.body).size(), 3u);
  Reply check = call("check_locales_folder", {{"repoPath", repo}, {"localesDir", "locales"}, {"configuredLanguages", {"base"}}});
  ASSERT_TRUE(check.ok) << check.body;
  EXPECT_EQ(json::parse(check.body)["leftOutFolders"], json::array({"_shared"}));
  Reply wrong = call("read_locale_files", {{"repoPath", repo}, {"localesDir", "locales"}, {"sourceLanguage", "en"},
                                           {"configuredLanguages", "base"}});
  EXPECT_FALSE(wrong.ok);
}

TEST_F(CommandTableTest, LocaleLayoutCandidates) {
  std::filesystem::create_directories(repo_.path() / "node_modules" / "pkg" / "locales");
  std::filesystem::create_directories(repo_.path() / ".git");
  tolvane_tests::write_text(repo_.path() / "locales" / "en" / "common.json", "{}");
  const std::string repo = repo_.path().string();

  Reply found = call("list_locale_layout_candidates",
                     {{"repoPath", repo}, {"excludedNames", {"node_modules", "dist"}}});
  ASSERT_TRUE(found.ok) << found.body;
  EXPECT_EQ(found.body,
            R"({"entries":[{"path":"","depth":0,"jsonFileCount":0,"childDirNames":["locales"]},)"
            R"({"path":"locales","depth":1,"jsonFileCount":0,"childDirNames":["en"]},)"
            R"({"path":"locales/en","depth":2,"jsonFileCount":1,"childDirNames":[]}],)"
            R"("truncated":false,"truncationReason":"none"})");

  Reply missing = call("list_locale_layout_candidates",
                       {{"repoPath", repo + "/nope"}, {"excludedNames", json::array()}});
  ASSERT_FALSE(missing.ok);
  json error = json::parse(missing.body);
  EXPECT_EQ(error["kind"], "process");
  EXPECT_EQ(error["command"], "list_locale_layout_candidates");
  EXPECT_TRUE(error["exit_code"].is_null());
  EXPECT_EQ(error["stderr_summary"].get<std::string>().rfind("could not canonicalize " + repo + "/nope: ", 0), 0u)
      << error;

  Reply untyped = call("list_locale_layout_candidates", {{"repoPath", repo}, {"excludedNames", "dist"}});
  ASSERT_FALSE(untyped.ok);
  EXPECT_EQ(json::parse(untyped.body).get<std::string>().rfind(
                "invalid args `excludedNames` for command `list_locale_layout_candidates`: ", 0),
            0u)
      << untyped.body;
}

TEST_F(CommandTableTest, WriteLocaleFiles) {
  const std::string repo = repo_.path().string();
  std::filesystem::create_directories(repo_.path() / ".git");
  tolvane_tests::write_text(repo_.path() / "loc/de/a.json", "old");
  Reply written = call("write_locale_files",
                       {{"repoPath", repo},
                        {"files",
                         {{{"path", "loc/de/a.json"}, {"contents", "new"}, {"expectedContents", "old"}},
                          {{"path", "loc/fr/a.json"}, {"contents", "{}\n"}, {"expectedContents", nullptr}}}}});
  ASSERT_TRUE(written.ok) << written.body;
  EXPECT_EQ(written.body, "null");
  EXPECT_EQ(tolvane_tests::read_text(repo_.path() / "loc/de/a.json"), "new");
  EXPECT_EQ(tolvane_tests::read_text(repo_.path() / "loc/fr/a.json"), "{}\n");

  Reply stale = call("write_locale_files",
                     {{"repoPath", repo},
                      {"files", {{{"path", "loc/de/a.json"}, {"contents", "x"}, {"expectedContents", "old"}}}}});
  ASSERT_FALSE(stale.ok);
  EXPECT_EQ(json::parse(stale.body),
            (json{{"kind", "io"}, {"path", "loc/de/a.json"}, {"message", "the file changed on disk since the editor read it"}}));

  Reply untyped = call("write_locale_files", {{"repoPath", repo}, {"files", {{{"path", "a.json"}}}}});
  ASSERT_FALSE(untyped.ok);
  EXPECT_EQ(json::parse(untyped.body).get<std::string>().rfind(
                "invalid args `files` for command `write_locale_files`: ", 0),
            0u)
      << untyped.body;
}

TEST_F(CommandTableTest, CommitBranchAndPushRefuseBeforeGitRuns) {
  const std::string repo = repo_.path().string();
  struct Case {
    std::string name;
    json args;
    json error;
  };
  const std::vector<Case> cases = {
      {"git_commit", {{"repoPath", repo}, {"files", json::array()}, {"message", "m"}},
       {{"kind", "unexpected"}, {"message", "No changes to commit"}}},
      {"git_create_branch", {{"repoPath", repo}, {"branch", "-x"}},
       {{"kind", "unexpected"}, {"message", "`-x` is not a valid branch name."}}},
      {"git_push", {{"repoPath", repo}, {"branch", "--receive-pack=x"}, {"setUpstream", true}},
       {{"kind", "unexpected"}, {"message", "`--receive-pack=x` is not a valid branch name."}}},
  };
  for (const Case& c : cases) {
    Reply reply = call(c.name, c.args);
    ASSERT_FALSE(reply.ok) << c.name;
    EXPECT_EQ(json::parse(reply.body), c.error) << c.name;
  }
  Reply untyped = call("git_push", {{"repoPath", repo}, {"branch", "main"}, {"setUpstream", "yes"}});
  ASSERT_FALSE(untyped.ok);
  EXPECT_EQ(json::parse(untyped.body).get<std::string>().rfind(
                "invalid args `setUpstream` for command `git_push`: ", 0),
            0u);
}

}  // namespace
}  // namespace tolvane_lib::commands

namespace tolvane_lib::commands {
namespace {

TEST(DispatchGuard, ABodyThatThrowsStillSettlesTheCall) {
  std::vector<CommandSpec> table;
  table.push_back(on_task("explodes", std::tuple<>{}, [](const Context&) -> Result<Unit> {
    throw std::runtime_error("boom");
  }));
  table.push_back(on_main("explodes_on_main", std::tuple<>{}, [](const Context&) -> Result<Unit> {
    throw std::runtime_error("bang");
  }));
  runtime::Runtime rt{runtime::Runtime::Options{.workers = 2}};
  Dispatcher dispatcher{std::move(table), rt, nullptr};
  struct Case {
    const char* name;
    const char* message;
  };
  for (const Case& c : {Case{"explodes", "command explodes failed: boom"},
                        Case{"explodes_on_main", "command explodes_on_main failed: bang"}}) {
    auto state = std::make_shared<std::promise<Reply>>();
    auto future = state->get_future();
    ASSERT_TRUE(dispatcher.dispatch(c.name, json::object(), [state](Reply r) { state->set_value(std::move(r)); }));
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready) << c.name;
    Reply reply = future.get();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(json::parse(reply.body), (json{{"kind", "unexpected"}, {"message", c.message}})) << c.name;
  }
}

}  // namespace
}  // namespace tolvane_lib::commands

namespace tolvane_lib::commands {
namespace {

TEST_F(CommandTableTest, ManagedClonesAreListedMeasuredAndRemoved) {
  const std::filesystem::path folder = data_.path() / "repos" / "acme" / "widgets";
  tolvane_tests::write_text(folder / "a.txt", "12345");
  const std::string path = folder.string();
  json record = {{"owner", "Acme"}, {"name", "Widgets"}, {"displayName", "Acme/Widgets"},
                 {"sourceUrl", "https://github.com/Acme/Widgets"}, {"addedAt", "t"}, {"lastOpenedAt", "t"}};
  auto store = app_.store("settings.json");
  ASSERT_TRUE(store.has_value());
  (*store)->set("root", {{"managedClones", json::array({record})}, {"editorDrafts", {{path + "::main::web", {{"k", "v"}}}}}});
  (*store)->set("translationsConfigs", {{path, json::object()}});

  Reply listed = call("list_managed_clones", json::object());
  ASSERT_TRUE(listed.ok) << listed.body;
  EXPECT_EQ(listed.body,
            R"([{"owner":"Acme","name":"Widgets","displayName":"Acme/Widgets",)"
            R"("sourceUrl":"https://github.com/Acme/Widgets","addedAt":"t","lastOpenedAt":"t"}])");

  Reply size = call("clone_size_bytes", {{"owner", "acme"}, {"name", "widgets"}});
  ASSERT_TRUE(size.ok) << size.body;
  EXPECT_EQ(size.body, "5");

  Reply duplicate = call("add_clone", {{"owner", "ACME"}, {"name", "widgets"}, {"sourceUrl", "u"}, {"onProgress", "__CHANNEL__:1"}});
  ASSERT_FALSE(duplicate.ok);
  EXPECT_EQ(json::parse(duplicate.body), (json{{"kind", "clone_already_exists"}, {"name", "widgets"}, {"owner", "ACME"}}));

  Reply refused = call("remove_managed_clone", {{"owner", ".."}, {"name", ".."}});
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(json::parse(refused.body)["message"], "Invalid repository owner or name: ../..");

  Reply removed = call("remove_managed_clone", {{"owner", "acme"}, {"name", "widgets"}});
  ASSERT_TRUE(removed.ok) << removed.body;
  EXPECT_EQ(removed.body, "null");
  EXPECT_FALSE(std::filesystem::exists(folder));

  app_.restart();
  auto reopened = app_.store("settings.json");
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ((*reopened)->get("root"), (json{{"managedClones", json::array()}, {"editorDrafts", json::object()}}));
  EXPECT_EQ((*reopened)->get("translationsConfigs"), json::object());
}

TEST_F(CommandTableTest, ARemovalHeldInItsDeletionDoesNotBlockTaskCommands) {
  // Two removals held inside their deletion would take both task workers if they ran there.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> deleting{0};
  std::vector<CommandSpec> table = command_table();
  for (CommandSpec& spec : table) {
    if (spec.name != "remove_managed_clone") continue;
    spec = prepared_gate("remove_managed_clone", std::tuple{args::text("owner"), args::text("name")},
                         [&](AppHandle& app, std::string owner, std::string name) {
                           return clones::remove_managed_clone_using(
                               app, owner, name, [&](const std::filesystem::path& folder) {
                                 ++deleting;
                                 released.wait();
                                 return clones::remove_clone_tree(folder);
                               });
                         });
  }
  Dispatcher dispatcher(std::move(table), rt_, &app_);
  std::vector<std::promise<Reply>> removals(2);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(dispatcher.dispatch("remove_managed_clone", {{"owner", "acme"}, {"name", "r" + std::to_string(i)}},
                                    [&, i](Reply r) { removals[i].set_value(std::move(r)); }));
  }
  for (int i = 0; i < 200 && deleting < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(deleting, 2);

  std::promise<Reply> listed;
  ASSERT_TRUE(dispatcher.dispatch("list_managed_clones", json::object(), [&](Reply r) { listed.set_value(std::move(r)); }));
  auto answer = listed.get_future();
  const bool answered = answer.wait_for(10s) == std::future_status::ready;
  release.set_value();
  ASSERT_TRUE(answered);
  EXPECT_TRUE(answer.get().ok);
  for (auto& removal : removals) EXPECT_TRUE(removal.get_future().get().ok);
}

}  // namespace
}  // namespace tolvane_lib::commands
