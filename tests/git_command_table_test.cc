// The git workflow's and the repository identity's rows of the command table, called by name with
// JSON as the interface calls them, against real repositories.
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/command_table.h"
#include "bridge/dispatcher.h"
#include "support/git_fixture.h"

namespace tolvane_lib::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using tolvane_tests::GitFixture;
namespace fs = std::filesystem;

class GitCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = git_.make_repo("app");
    git_.write(repo_, "locales/en/common.json", "{\"a\": \"A\"}\n");
    git_.commit_all(repo_, "Locales");
    git_.git(repo_, {"push", "--quiet", "origin", "main", "main:feature"});
    r_ = repo_.string();
  }

  /// The reply to `name` with `args`: ok and the body parsed as JSON.
  std::pair<bool, json> call(const std::string& name, const json& args) {
    auto state = std::make_shared<std::promise<Reply>>();
    auto future = state->get_future();
    if (!dispatcher_.dispatch(name, args, [state](Reply r) { state->set_value(std::move(r)); })) {
      ADD_FAILURE() << name << " is not in the command table";
      return {false, nullptr};
    }
    if (future.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << name << " did not answer";
      return {false, nullptr};
    }
    Reply r = future.get();
    return {r.ok, json::parse(r.body)};
  }

  GitFixture git_;
  fs::path repo_;
  std::string r_;
  runtime::Runtime rt_{runtime::Runtime::Options{.workers = 2}};
  Dispatcher dispatcher_{command_table(), rt_, nullptr};
};

TEST_F(GitCommandsTest, BranchesAndCheckout) {
  auto [listed_ok, listed] = call("list_branches", {{"repoPath", r_}});
  ASSERT_TRUE(listed_ok) << listed;
  EXPECT_EQ(listed[0], (json{{"name", "main"}, {"kind", "local"}, {"isCurrent", true},
                             {"lastCommitDate", GitFixture::kDate}, {"upstream", "origin/main"}}));
  EXPECT_EQ((call("fetch_remote_refs", {{"repoPath", r_}})), (std::pair{true, json(nullptr)}));
  auto [moved_ok, moved] = call("checkout_branch", {{"repoPath", r_}, {"branch", "feature"}});
  ASSERT_TRUE(moved_ok) << moved;
  const json want = {{"branch", "feature"}, {"action", "switched"}, {"fromBranch", "main"},
                    {"headSha", git_.rev(repo_, "main")}, {"warning", nullptr}, {"kept", json::array()}, {"onOrigin", true},
                    {"setAside", nullptr}};
  EXPECT_EQ(moved, want);
  EXPECT_EQ((call("git_sync_branch", {{"repoPath", r_}, {"branch", "feature"}})),
            (std::pair{true, json{{"state", "current"}, {"headSha", git_.rev(repo_, "main")}, {"kept", json::array()},
                                  {"carried", json::array()}, {"dropped", json::array()}, {"files", json::array()},
                                  {"setAsideRef", nullptr}, {"outside", json::array()}}}));
  EXPECT_EQ((call("git_branch_on_origin", {{"repoPath", r_}, {"branch", "feature"}})), (std::pair{true, json("present")}));
  EXPECT_EQ((call("git_branch_on_origin", {{"repoPath", r_}, {"branch", "nowhere"}})), (std::pair{true, json("never")}));
  EXPECT_EQ((call("checkout_branch", {{"repoPath", r_}, {"branch", "-x"}})),
            (std::pair{false, json{{"kind", "unexpected"}, {"message", "`-x` is not a valid branch name."}}}));
}

TEST_F(GitCommandsTest, OtherRevisions) {
  const std::string main = git_.rev(repo_, "main");
  const json not_found = {{"kind", "unexpected"}, {"message", "ref not found"}};
  EXPECT_EQ((call("git_rev_parse", {{"repoPath", r_}, {"refName", "main"}})), (std::pair{true, json(main)}));
  EXPECT_EQ((call("git_rev_parse", {{"repoPath", r_}, {"refName", "nope"}})), (std::pair{false, not_found}));
  EXPECT_EQ((call("git_fetch_ref", {{"repoPath", r_}, {"remote", "origin"}, {"refName", "feature"}})),
            (std::pair{true, json(nullptr)}));
  EXPECT_EQ((call("git_merge_base", {{"repoPath", r_}, {"refA", "main"}, {"refB", "origin/feature"}})),
            (std::pair{true, json(main)}));
  EXPECT_EQ((call("list_locale_files_at_ref", {{"repoPath", r_}, {"refName", "main"}, {"localesDir", "locales"}})),
            (std::pair{true, json::array({{{"language", "en"}, {"namespace", "common"}, {"path", "locales/en/common.json"}}})}));
  EXPECT_EQ((call("read_locale_at_ref", {{"repoPath", r_}, {"localesDir", "locales"},
                                        {"filePath", "locales/en/common.json"}, {"refName", "main"}})),
            (std::pair{true, json("{\"a\": \"A\"}\n")}));
  EXPECT_EQ((call("read_locale_at_ref", {{"repoPath", r_}, {"localesDir", "locales"},
                                        {"filePath", "locales/de/common.json"}, {"refName", "main"}})),
            (std::pair{true, json(nullptr)}));
  EXPECT_EQ((call("read_locales_at_ref", {{"repoPath", r_}, {"localesDir", "locales"},
                                         {"filePaths", json::array({"locales/de/common.json", "locales/en/common.json"})},
                                         {"refName", "main"}})),
            (std::pair{true, json::array({nullptr, "{\"a\": \"A\"}\n"})}));
}

TEST_F(GitCommandsTest, RepositoryIdentity) {
  const std::string root = fs::canonical(repo_).string();
  EXPECT_EQ((call("open_repo", {{"path", r_}})),
            (std::pair{true, json{{"basename", "app"}, {"canonicalPath", root}, {"gitDir", root + "/.git"}}}));
  git_.git(repo_, {"remote", "set-url", "origin", "https://octo:secret@github.example/acme/app.git"});
  auto [url_ok, url] = call("git_remote_url", {{"repoPath", r_}});
  ASSERT_TRUE(url_ok) << url;
  EXPECT_EQ(url.dump(), R"({"host":"github.example","owner":"acme","raw":"https://github.example/acme/app.git","repo":"app"})");
  EXPECT_EQ((call("git_default_branch", {{"repoPath", r_}})), (std::pair{true, json("main")}));
}

TEST_F(GitCommandsTest, CancelSaveEndsTheRunningCommitWithEverythingItStartedAndLeavesNoLock) {
  const fs::path pid_file = git_.root() / "hook.pid";
  const fs::path hook = repo_ / ".git/hooks/pre-commit";
  tolvane_tests::write_text(hook, "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nexec sleep 600\n");
  fs::permissions(hook, fs::perms::owner_all);
  git_.write(repo_, "locales/en/common.json", "{\"a\": \"B\"}\n");

  // Nothing runs yet: stopping is a no-op.
  EXPECT_EQ((call("cancel_save", {{"repoPath", r_}})), (std::pair{true, json(nullptr)}));
  auto state = std::make_shared<std::promise<Reply>>();
  auto committed = state->get_future();
  ASSERT_TRUE(dispatcher_.dispatch("git_commit", {{"repoPath", r_}, {"files", {"locales/en/common.json"}}, {"message", "m"}},
                                   [state](Reply r) { state->set_value(std::move(r)); }));
  for (int i = 0; i < 400 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(25ms);
  ASSERT_TRUE(fs::exists(pid_file));
  const std::string pid = tolvane_tests::read_text(pid_file).substr(0, tolvane_tests::read_text(pid_file).find('\n'));
  EXPECT_EQ((call("cancel_save", {{"repoPath", r_}})), (std::pair{true, json(nullptr)}));
  ASSERT_EQ(committed.wait_for(10s), std::future_status::ready);
  Reply reply = committed.get();
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(json::parse(reply.body), (json{{"kind", "unexpected"}, {"message", "Stopped before git finished."}}));
  for (int i = 0; i < 200 && fs::exists("/proc/" + pid); ++i) std::this_thread::sleep_for(25ms);
  EXPECT_FALSE(fs::exists("/proc/" + pid)) << "the hook outlived the stop";
  EXPECT_FALSE(fs::exists(repo_ / ".git/index.lock"));
  // The next commit is not stopped by the earlier request.
  fs::remove(hook);
  auto [ok, again] = call("git_commit", {{"repoPath", r_}, {"files", {"locales/en/common.json"}}, {"message", "m"}});
  EXPECT_TRUE(ok) << again;
}

}  // namespace
}  // namespace tolvane_lib::commands
