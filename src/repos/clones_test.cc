/*
 * Exercises adding, cancelling, measuring and removing managed clones against real temporary
 * folders, with a fake gh, a scripted process or a held process in place of the network. An add is
 * followed from the name check through the staging folder "<name>+cloning" to the final folder,
 * and the checks look at both the returned record or error and what is left on disk. Removal runs
 * against an in-memory settings store, so the order of folder deletion, store edit and save can be
 * observed. Clones that must be caught midway run in std::async, and the test waits for a sign
 * that they have started before it acts on them.
 */
#include "repos/clones.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/kv_store.h"
#include "git/git_runner.h"
#include "repos/gh_runner.h"
#include "support/fake_gh.h"
#include "support/fake_process.h"
#include "support/git_fixture.h"
#include "support/temp_dir.h"

namespace tolvane_lib::clones {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tolvane_tests::FakeGh;
using tolvane_tests::FakeProcess;
using tolvane_tests::GitFixture;
using tolvane_tests::read_text;
using tolvane_tests::TempDir;
using tolvane_tests::write_text;

// Fixed time, so the two timestamps of a new record can be compared with an exact text.
const Clock kClock = [] { return std::string("2024-05-01T09:30:00Z"); };

// Builds a record with the display name "owner/name" and no last project. It keeps the case it is
// given, which lets a test store "acme" and then ask for "Acme".
ManagedCloneRecord record(const std::string& owner, const std::string& name) {
  return {owner, name, owner + "/" + name, "https://github.com/" + owner + "/" + name,
          "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z", std::nullopt};
}

// StoreOps over a plain JSON object; the save can be made to fail.
class MemoryStore : public local_config::StoreOps {
 public:
  // The contains check comes first because operator[] on a non-const JSON object inserts a null
  // member for a missing key. Without it a mere read would change `data`, which tests compare as a
  // whole.
  std::optional<json> get(const std::string& key) override {
    if (!data.contains(key)) return std::nullopt;
    return data[key];
  }
  void set(const std::string& key, json value) override { data[key] = std::move(value); }
  // Counts the attempt before it can fail, so `saves` includes failed saves. Edits made through
  // set stay in `data` even when the save reports an error.
  Expected<Unit, std::string> save() override {
    ++saves;
    if (save_error) return unexpected(*save_error);
    return Unit{};
  }

  // Public so that tests can seed and inspect the stored keys directly; those used here are "root"
  // and "translationsConfigs".
  json data = json::object();
  std::optional<std::string> save_error;
  int saves = 0;
};

TEST(ClonePathFor, FollowsTheSharedFolderTable) {
  json table = json::parse(read_text(fs::path(TOLVANE_SOURCE_DIR) / "tests/fixtures/clone_folders.json"));
  // An empty or absent case list would let the loop below pass without comparing a single folder.
  ASSERT_FALSE(table["cases"].empty());
  for (const json& c : table["cases"]) {
    std::string owner = c["owner"], name = c["name"], folder = c["folder"];
    // The table gives folders relative to <data>/repos. Nothing is created under /data: the
    // function is only asked for a path.
    EXPECT_EQ(clone_path_for("/data", owner, name), fs::path("/data/repos") / folder) << owner << "/" << name;
  }
}

TEST(ReadManagedClones, KeepsTheElementsThatReadAsRecords) {
  json root = {{"managedClones",
                json::array({
                    {{"owner", "acme"}, {"name", "a"}, {"displayName", "acme/a"}, {"sourceUrl", "u"},
                     {"addedAt", "t1"}, {"lastOpenedAt", "t2"}, {"lastProject", "web"}, {"lastPr", {{"number", 3}}}},
                    {{"owner", "acme"}, {"name", "no-display"}, {"sourceUrl", "u"}, {"addedAt", "t"}, {"lastOpenedAt", "t"}},
                    json::array({"o", "n", "o/n", "u", "t1", "t2"}),
                    {{"owner", "acme"}, {"name", "b"}, {"displayName", "acme/b"}, {"sourceUrl", "u"},
                     {"addedAt", "t"}, {"lastOpenedAt", "t"}, {"lastProject", nullptr}},
                    {{"owner", 1}, {"name", "c"}, {"displayName", "x"}, {"sourceUrl", "u"}, {"addedAt", "t"}, {"lastOpenedAt", "t"}},
                    "text",
                })}};
  auto records = read_managed_clones(root);
  // Of the six elements, those at index 0, 2 and 3 read. Index 1 lacks displayName, index 4 has a
  // number as owner and index 5 is a bare text. The unknown member lastPr at index 0 does not
  // disqualify its record, and the order of the survivors is kept.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], (ManagedCloneRecord{"acme", "a", "acme/a", "u", "t1", "t2", "web"}));
  EXPECT_EQ(records[1], (ManagedCloneRecord{"o", "n", "o/n", "u", "t1", "t2", std::nullopt}));
  EXPECT_EQ(records[2].name, "b");
  EXPECT_FALSE(records[2].last_project.has_value());

  // Shapes a damaged or fresh settings file can have: a null root, an array root, managedClones
  // that is not an array, and no managedClones. They give an empty list rather than an error.
  for (const json& other : {json(nullptr), json::array(), json{{"managedClones", json::object()}}, json::object()}) {
    EXPECT_TRUE(read_managed_clones(other).empty()) << other;
  }
  EXPECT_TRUE(read_managed_clones(std::nullopt).empty());
}

TEST(ManagedCloneRecord, WritesItsMembersInOrderWithoutAnAbsentProject) {
  // ordered_json keeps insertion order where plain json sorts its members by key, so comparing the
  // dumped text checks the order as well as the values.
  nlohmann::ordered_json j = record("Acme", "Widgets");
  EXPECT_EQ(j.dump(),
            R"({"owner":"Acme","name":"Widgets","displayName":"Acme/Widgets","sourceUrl":"https://github.com/Acme/Widgets",)"
            R"("addedAt":"2024-01-01T00:00:00Z","lastOpenedAt":"2024-01-01T00:00:00Z"})");
  auto with_project = record("a", "b");
  with_project.last_project = "web";
  // back() is the member written last, so this shows that lastProject follows the six texts.
  EXPECT_EQ(nlohmann::ordered_json(with_project).back(), "web");
}

// A data folder beside a sentinel file that no refused name may reach.
struct BadNameRig {
  // Declared first because the paths below are built from it, and members are initialised in
  // declaration order.
  TempDir dir{"tolvane-clones"};
  fs::path data = dir.path() / "data";
  // Sits where an unchecked "../.." would lead: <dir>/data/repos/../.. is <dir> itself, so
  // deleting that folder would take this file along.
  fs::path sentinel = dir.path() / "sentinel";
  BadNameRig() {
    write_text(data / "repos" / "kcme" / "widgets" / "keep", "kcme's clone");
    write_text(sentinel, "keep me");
  }
};

struct BadName {
  std::string owner, name;
  // False when the name could leave its folder level or is no usable folder name, such as "..", an
  // empty text, or one with a slash or a NUL byte.
  bool plain_folder_accepts;  // measured and removed as a hand-edited record
};

// The first eight pairs fail both rules, the last four only the GitHub rule. The NUL case passes
// its length, 5, because a std::string built from the bare literal would end at "ac". The forty
// letters are one more than the longest owner that passes in GitHubNamesAtTheirLimitsPass.
const std::vector<BadName> kBadNames = {
    {"..", "..", false},          {".", "x", false},           {"acme", ".", false},
    {"", "x", false},             {"acme", "", false},         {"a/b", "x", false},
    {"acme", "a/b", false},       {std::string("ac\0me", 5), "x", false},
    {"-x", "widgets", true},      {std::string(40, 'a'), "x", true},
    {"\u212Acme", "widgets", true}, {"acme", "a b", true},
};

TEST(OwnerAndName, BadNamesAreRefusedBeforeAnyPathOrArgument) {
  for (const BadName& bad : kBadNames) {
    SCOPED_TRACE(bad.owner + "/" + bad.name);
    // A new rig and a new fake gh for each pair, so files or recorded calls of one case cannot
    // hide a mistake in the next.
    BadNameRig rig;
    FakeGh gh;
    process::SystemProcess process(gh.search_path());
    const AppError refused =
        AppError::unexpected("Invalid repository owner or name: " + bad.owner + "/" + bad.name);

    // Adding applies the strict GitHub rule, so all twelve pairs fail here, including those that
    // removal and measuring accept below.
    auto added = add_clone_with(process, rig.data, bad.owner, bad.name, "u", {}, kClock);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error(), refused);
    EXPECT_TRUE(gh.calls().empty());

    MemoryStore store;
    auto removed = remove_managed_clone_with(rig.data, bad.owner, bad.name, store, remove_clone_tree);
    // Measuring starts from this folder lookup, so checking the lookup is enough to show which
    // names can be measured.
    auto size = clone_folder(rig.data, bad.owner, bad.name, NameRule::PlainFolder);
    if (bad.plain_folder_accepts) {
      // No folder exists for these names; removal still succeeds because a missing clone folder
      // counts as deleted.
      EXPECT_TRUE(removed.has_value());
      EXPECT_TRUE(size.has_value());
    } else {
      ASSERT_FALSE(removed.has_value());
      EXPECT_EQ(removed.error(), refused);
      // A refused name must not reach the store: a save here would mean settings were edited for a
      // clone that was never identified.
      EXPECT_EQ(store.saves, 0);
      ASSERT_FALSE(size.has_value());
      EXPECT_EQ(size.error(), refused);
    }
    // Checked for accepted and refused names alike, since an accepted name could also resolve to
    // someone else's folder.
    EXPECT_EQ(read_text(rig.sentinel), "keep me");
    EXPECT_EQ(read_text(rig.data / "repos" / "kcme" / "widgets" / "keep"), "kcme's clone");
  }
}

TEST(OwnerAndName, GitHubNamesAtTheirLimitsPass) {
  // 39 characters for the owner and 100 for the name are still accepted. The name "..." passes
  // because it is an ordinary folder name, unlike "." and "..", which the file system reserves.
  for (auto [owner, name] : std::vector<std::pair<std::string, std::string>>{
           {std::string(39, 'a'), std::string(100, 'b')}, {"a-1", "x.y_z-1"}, {"0", "..."}}) {
    EXPECT_TRUE(check_owner_and_name(owner, name, NameRule::GitHub).has_value()) << owner << "/" << name;
  }
}

class AddClone : public ::testing::Test {
 protected:
  // The order of these members matters: `process` takes its search path from `gh`, and `data` and
  // `repos` are derived from the root of `git`.
  GitFixture git;
  FakeGh gh;
  process::SystemProcess process{gh.search_path()};
  fs::path data = git.root() / "data";
  fs::path repos = data / "repos";

  /// A bare origin acme/<name>.git holding one commit.
  fs::path origin(const std::string& name) {
    fs::path work = git.make_repo("work-" + name);
    fs::path bare = git.make_origin("acme/" + name);
    // Pushing main gives the bare repository a commit to serve, so a clone of it checks out files
    // instead of coming out empty.
    git.git(work, {"push", "--quiet", bare.string(), "main"});
    return bare;
  }
};

TEST_F(AddClone, ClonesIntoTheLowerCaseFolderAndKeepsTheCaseInTheRecord) {
  // The answer is keyed by the name in its original case: gh receives "Acme/Widgets" as typed,
  // while the folders it clones into are lower-cased.
  gh.answer_clone("Acme/Widgets", origin("widgets"));
  auto added = add_clone_with(process, data, "Acme", "Widgets", "https://github.com/Acme/Widgets", {}, kClock);
  ASSERT_TRUE(added.has_value()) << nlohmann::json(to_json(added.error()));
  EXPECT_EQ(*added, (ManagedCloneRecord{"Acme", "Widgets", "Acme/Widgets", "https://github.com/Acme/Widgets",
                                        "2024-05-01T09:30:00Z", "2024-05-01T09:30:00Z", std::nullopt}));
  fs::path folder = repos / "acme" / "widgets";
  // Cloned beside its folder and moved into place once done.
  EXPECT_EQ(gh.calls(), (std::vector<std::vector<std::string>>{
                            {"repo", "clone", "Acme/Widgets", (repos / "acme" / "widgets+cloning").string(), "--", "--progress",
                             "--origin", "origin"}}));
  EXPECT_TRUE(fs::exists(folder / "README.md"));
  EXPECT_FALSE(fs::exists(repos / "acme" / "widgets+cloning"));
  // The origin reads as GitHub's and fetches through the fake ssh.
  EXPECT_EQ(git.git(folder, {"remote", "get-url", "origin"}), "git@github.com:Acme/Widgets.git\n");
  git.git(folder, {"fetch", "--quiet", "origin"});
}

// A developer's git set-up that the clone must follow as git alone would: an ssh key per
// organisation chosen by the remote's address, and another default name for the remote.
TEST_F(AddClone, TheUsersConditionalSshCommandAndRemoteNameSettingsAreFollowed) {
  // The ssh on the PATH records that it was used and fails; the organisation's records and serves.
  TempDir bin{"tolvane-ssh"};
  const fs::path log = bin.path() / "log";
  // Any line starting with "default" in the log means that the wrong ssh ran. Exit status 255 is
  // also what ssh itself returns on a connection error, so git gives up at once.
  write_text(bin.path() / "ssh", "#!/bin/sh\necho \"default $*\" >> '" + log.string() + "'\nexit 255\n");
  write_text(bin.path() / "ssh-work", "#!/bin/sh\necho \"work $*\" >> '" + log.string() + "'\nexec '" +
                                          (fs::path(TOLVANE_SOURCE_DIR) / "tests/fixtures/ssh/ssh").string() + "' \"$@\"\n");
  for (const char* name : {"ssh", "ssh-work"}) fs::permissions(bin.path() / name, fs::perms::owner_all);
  write_text(git.root() / "work.inc", "[core]\n\tsshCommand = " + (bin.path() / "ssh-work").string() + "\n");
  // git includes work.inc only where some configured remote URL matches the pattern. The key is
  // thus chosen from the repository's own configuration, and the clone has to leave that choice to
  // git.
  git.git(git.root(), {"config", "--global", "includeIf.hasconfig:remote.*.url:git@github.com:workorg/**.path",
                       (git.root() / "work.inc").string()});
  // With this setting a plain git clone would name its remote "upstream"; the explicit "--origin
  // origin" handed to gh takes precedence over it.
  git.git(git.root(), {"config", "--global", "clone.defaultRemoteName", "upstream"});
  tolvane_tests::ScopedEnv env;
  // Both variables have to go: GIT_SSH_COMMAND overrides core.sshCommand, so a value inherited
  // from the machine running the tests would bypass the setting under test.
  env.unset("GIT_SSH_COMMAND");
  env.unset("GIT_SSH");

  fs::path work = git.make_repo("seed");
  git.git(work, {"push", "--quiet", git.make_origin("workorg/site").string(), "main"});
  // An ssh address instead of a local path makes the clone itself run ssh, and it is the text the
  // includeIf pattern has to match.
  gh.answer_clone("workorg/site", "git@github.com:workorg/site.git");
  // The temporary folder comes first on the search path, so its "ssh" is found before any other
  // one.
  const process::SystemProcess with_ssh(bin.path().string() + ":" + gh.search_path());
  auto added = add_clone_with(with_ssh, data, "workorg", "site", "https://github.com/workorg/site", {}, kClock);
  ASSERT_TRUE(added.has_value()) << nlohmann::json(to_json(added.error())) << read_text(log);
  const std::string used = read_text(log);
  EXPECT_EQ(used.find("default"), std::string::npos) << used;
  // The user's own ssh command must run as configured, without keep-alive options added to its
  // arguments.
  EXPECT_EQ(used.find("ServerAlive"), std::string::npos) << used;
  EXPECT_NE(used.find("work "), std::string::npos) << used;
  // The app's remote is origin, and later fetches take the same key.
  const fs::path folder = repos / "workorg" / "site";
  EXPECT_EQ(git.git(folder, {"remote"}), "origin\n");
  // Clears the lines the clone wrote, so the check after the fetch sees only what the fetch used.
  fs::remove(log);
  auto fetched = git_runner::run_git_transfer(with_ssh, folder.string(), {"fetch", "--quiet", "origin"});
  ASSERT_TRUE(fetched.has_value());
  EXPECT_EQ(fetched->code, 0) << fetched->stderr_text;
  EXPECT_EQ(read_text(log).find("default"), std::string::npos) << read_text(log);
}

TEST(AddCloneStart, GhCloneStartsAsGitDoesWithoutATerminalToPromptOn) {
  TempDir dir;
  FakeProcess process;
  const fs::path folder = dir.path() / "repos" / "acme" / "widgets";
  const std::string clone = "gh repo clone acme/widgets " + folder.string() + "+cloning -- --progress --origin origin";
  // The clone is made to fail because only the way it is started matters here; no repository is
  // needed.
  process.answer(clone, "", "could not read Username", 1);
  auto added = add_clone_with(process, dir.path(), "acme", "widgets", "https://github.com/acme/widgets", {},
                              kClock);
  ASSERT_FALSE(added.has_value());
  // The user's HTTP settings for the host are read first (outside any clone); none answered here.
  ASSERT_EQ(process.command_lines(),
            (std::vector<std::string>{"git config --get-urlmatch http https://github.com/acme/widgets", clone}));
  // The expected changes are listed in the order they are applied: git's, then the transfer
  // bounds, then gh's. Vectors compare element by element, so a different order fails even with
  // the same contents.
  std::vector<process::EnvChange> env = git_runner::git_environment();
  for (auto& change : git_runner::transfer_bounds("", /*with_ssh=*/false)) env.push_back(change);
  for (auto& change : gh_runner::gh_environment()) env.push_back(change);
  EXPECT_EQ(process.calls()[1].env, env);
  // A process in a new session has no controlling terminal, so git or ssh cannot open one to ask
  // for a password and hang the clone. Index 1 is the clone; index 0 is the configuration read.
  EXPECT_TRUE(process.calls()[1].new_session);
}

TEST_F(AddClone, ADuplicateInAnotherCaseFailsBeforeGhOrDisk) {
  auto added = add_clone_with(process, data, "Acme", "Widgets", "u", {record("acme", "widgets")}, kClock);
  ASSERT_FALSE(added.has_value());
  // The error names the clone as the caller wrote it, not as the stored record spells it.
  EXPECT_EQ(added.error(), AppError::clone_already_exists("Acme", "Widgets"));
  EXPECT_TRUE(gh.calls().empty());
  // Even the data folder is absent, which shows that the record check comes before any folder is
  // created.
  EXPECT_FALSE(fs::exists(data));
}

TEST_F(AddClone, AFolderHoldingGitIsAdoptedWithoutGh) {
  fs::path folder = repos / "acme" / "widgets";
  // git init creates the missing parent folders and a .git, which is what makes the folder count
  // as a clone already there.
  git.git(git.root(), {"init", "--quiet", folder.string()});
  auto added = add_clone_with(process, data, "acme", "widgets", "u", {}, kClock);
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(added->added_at, added->last_opened_at);
  EXPECT_TRUE(gh.calls().empty());
}

TEST_F(AddClone, AFailedCloneRemovesOnlyWhatItMade) {
  // Each row says what is on disk before the add and how gh fails. The expectations below are
  // computed from these flags, so a new row needs no checks of its own.
  struct Case {
    std::string label;
    // Whether the fake gh leaves a folder behind before it fails, as a clone broken off midway
    // does.
    bool make_folder;
    bool first_clone_exists;
    bool folder_existed;
    bool owner_linked = false;
  };
  const fs::path other_disk = git.root() / "other-disk" / "acme";
  for (const Case& c : std::vector<Case>{
           {"refused, first of its owner", false, false, false},
           {"failed midway, first of its owner", true, false, false},
           {"failed midway, second of its owner", true, true, false},
           {"failed, folder there before without .git", true, false, true},
           {"refused, owner folder linked to another disk", false, false, false, true},
           {"failed midway, owner folder linked to another disk", true, false, false, true},
           {"failed midway, second clone under a linked owner", true, true, false, true},
       }) {
    SCOPED_TRACE(c.label);
    fs::remove_all(repos);
    // Removed separately because remove_all deletes a symbolic link without entering it: clearing
    // `repos` leaves the linked folder's contents for the next case to trip over.
    fs::remove_all(other_disk);
    if (c.owner_linked) {
      // The link has to exist before the files below are written: with a linked owner,
      // "first/file" goes through it and ends up on the other disk.
      fs::create_directories(other_disk);
      fs::create_directories(repos);
      fs::create_directory_symlink(other_disk, repos / "acme");
    }
    if (c.first_clone_exists) write_text(repos / "acme" / "first" / "file", "first");
    if (c.folder_existed) write_text(repos / "acme" / "widgets" / "notes.txt", "unpushed work");
    // The message carries leading spaces and a line break on purpose; the error compared below
    // holds the trimmed text.
    gh.refuse_clone("acme/widgets", "  fatal: destination path exists\n", c.make_folder);

    auto added = add_clone_with(process, data, "acme", "widgets", "u", {}, kClock);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error(), AppError::gh_cli("fatal: destination path exists"));
    EXPECT_EQ(fs::exists(repos / "acme" / "widgets"), c.folder_existed);
    if (c.folder_existed) {
      EXPECT_EQ(read_text(repos / "acme" / "widgets" / "notes.txt"), "unpushed work");
    }
    // The owner folder goes only when the add made it. In the first row nothing was there, so it
    // disappears; in the fifth it is a link that was there before, so it stays although it is
    // empty.
    EXPECT_EQ(fs::exists(repos / "acme"), c.first_clone_exists || c.folder_existed || c.owner_linked);
    if (c.first_clone_exists) {
      EXPECT_EQ(read_text(repos / "acme" / "first" / "file"), "first");
    }
    // A linked owner folder is the user's: it stays a link, and only the new clone went.
    EXPECT_EQ(fs::is_symlink(repos / "acme"), c.owner_linked);
    if (c.owner_linked) {
      EXPECT_FALSE(fs::exists(other_disk / "widgets"));
      EXPECT_TRUE(fs::is_directory(other_disk));
    }
  }
}

TEST_F(AddClone, GhThatCannotStartIsAnIoErrorOnTheClonePath) {
  FakeProcess missing;  // answers nothing: every start fails with ENOENT
  auto added = add_clone_with(missing, data, "acme", "widgets", "u", {}, kClock);
  ASSERT_FALSE(added.has_value());
  const auto* io = added.error().as<AppError::Io>();
  // as() gives null for an error of another kind, so this must stop the test before the pointer is
  // used.
  ASSERT_NE(io, nullptr);
  // The error names the final clone folder, not the staging folder that gh was to clone into.
  EXPECT_EQ(io->path, (repos / "acme" / "widgets").string());
  EXPECT_NE(io->message.find("No such file or directory"), std::string::npos);
}

// A Process whose runs wait until released, to hold a clone in progress.
class HeldProcess : public process::Process {
 public:
  // Announces the run, then blocks until release() and reports exit code 1, so a held clone ends
  // as a failed one. released_ is not reset: later runs return at once, which matters because an
  // add may start more than one process.
  process::RunResult run_with(const std::string&, const std::vector<std::string>&,
                              const std::optional<fs::path>&,
                              const process::RunOptions&) const override {
    std::unique_lock lock(mu_);
    started_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
    return process::ProcessOutput{"", "failed", 1};
  }
  // Waiting on the flag rather than on the notification alone means that a run which began before
  // this call is not missed.
  void wait_started() const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return started_; });
  }
  void release() const {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  // The run is const in the Process interface, so the state it changes has to be mutable; started_
  // and released_ are read and written under this lock.
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable bool started_ = false;
  mutable bool released_ = false;
};

TEST_F(AddClone, ASecondAddOfAFolderBeingClonedIsRefused) {
  HeldProcess held;
  auto first = std::async(std::launch::async, [&] {
    return add_clone_with(held, data, "acme", "widgets", "u", {}, kClock);
  });
  held.wait_started();
  // The list of existing records is empty, so the refusal can come only from the clone still
  // running. "ACME" folds to the same folder as "acme".
  auto second = add_clone_with(process, data, "ACME", "widgets", "u", {}, kClock);
  // Released before the first ASSERT: an assertion that returned early would destroy `first`,
  // whose destructor waits for the clone and would block for good on a process still held.
  held.release();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), AppError::clone_already_exists("ACME", "widgets"));
  EXPECT_TRUE(gh.calls().empty());
  EXPECT_FALSE(first.get().has_value());
}

TEST_F(AddClone, ReportsGitsProgressLineByLine) {
  gh.answer_slow_clone("acme/widgets", origin("widgets"),
                       {"Receiving objects:  50% (1/2)", "Receiving objects:  50% (1/2)", "Receiving objects: 100% (2/2), done."},
                       0);
  // Filled by the callback during the add and read only after it has returned.
  std::vector<std::string> lines;
  auto added = add_clone_with(process, data, "acme", "widgets", "u", {}, kClock,
                              [&](std::string line) { lines.push_back(std::move(line)); });
  ASSERT_TRUE(added.has_value()) << nlohmann::json(to_json(added.error()));
  // A line repeated unchanged is reported once.
  EXPECT_EQ(lines, (std::vector<std::string>{"Receiving objects:  50% (1/2)", "Receiving objects: 100% (2/2), done."}));
}

TEST_F(AddClone, ACancelledCloneStopsGhAndLeavesNothing) {
  const fs::path bare = origin("widgets");
  // First without an owner folder, which the add then makes and must remove, then with another
  // clone in it, where the owner folder has to survive.
  for (bool second_of_owner : {false, true}) {
    SCOPED_TRACE(second_of_owner);
    fs::remove_all(repos);
    if (second_of_owner) write_text(repos / "acme" / "first" / "file", "first");
    gh.answer_slow_clone("acme/widgets", bare, {"Receiving objects:  1%", "Receiving objects:  2%"}, 30);
    const fs::path folder = repos / "acme" / "widgets";
    // Declared before `add` so that they outlive it: if an assertion returns early, the future's
    // destructor waits for the clone, whose callback still uses both.
    std::promise<void> reported;
    bool once = false;
    auto add = std::async(std::launch::async, [&] {
      return add_clone_with(process, data, "acme", "widgets", "u", {}, kClock, [&](std::string) {
        // Setting a promise twice throws, and the fake reports two different lines, so only the
        // first may set it.
        if (!std::exchange(once, true)) reported.set_value();
      });
    });
    // The first progress line proves that the clone is under way; cancelling earlier could find
    // nothing to stop.
    ASSERT_EQ(reported.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(fs::exists(folder.string() + "+cloning"));
    // Read while gh still runs, so that the process can be looked up by this id after the cancel.
    const int pid = gh.slow_clone_pid("acme/widgets");
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(cancel_clone_of(folder));
    // get() returns once the add has finished its clean-up, so the folder checks below do not race
    // with it.
    auto added = add.get();
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error(), AppError::unexpected("Clone cancelled: acme/widgets"));
    EXPECT_FALSE(fs::exists(folder.string() + "+cloning"));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(fs::exists(repos / "acme"), second_of_owner);
    // gh is gone, with everything it started.
    EXPECT_NE(::kill(pid, 0), 0);
    // Nothing runs any more, so nothing is cancelled.
    EXPECT_FALSE(cancel_clone_of(folder));
  }
}

TEST_F(AddClone, WhatAnInterruptedCloneLeftIsNeverAdoptedAndGoesAtTheNextAdd) {
  // A clone killed with the app: a staging folder holding .git and no commits.
  const fs::path staging = repos / "acme" / "widgets+cloning";
  git.git(git.root(), {"init", "--quiet", staging.string()});
  gh.answer_clone("acme/widgets", origin("widgets"));
  auto added = add_clone_with(process, data, "acme", "widgets", "u", {}, kClock);
  ASSERT_TRUE(added.has_value()) << nlohmann::json(to_json(added.error()));
  // One call shows that a real clone took place; adopting the leftover would have made none.
  EXPECT_EQ(gh.calls().size(), 1u);
  EXPECT_FALSE(fs::exists(staging));
  // The commit can come only from the origin, since the leftover repository had none.
  EXPECT_EQ(git.git(repos / "acme" / "widgets", {"log", "--format=%s"}), "Initial commit\n");
}

TEST_F(AddClone, AFolderInTheWayIsKeptAndTheCloneDiscarded) {
  // Without a .git the folder is not adopted, and unlike in the failing cases above gh succeeds
  // here. The add therefore fails at the move into place, because the target is not empty.
  write_text(repos / "acme" / "widgets" / "notes.txt", "unpushed work");
  gh.answer_clone("acme/widgets", origin("widgets"));
  auto added = add_clone_with(process, data, "acme", "widgets", "u", {}, kClock);
  ASSERT_FALSE(added.has_value());
  const auto* io = added.error().as<AppError::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, (repos / "acme" / "widgets").string());
  EXPECT_EQ(read_text(repos / "acme" / "widgets" / "notes.txt"), "unpushed work");
  EXPECT_FALSE(fs::exists(repos / "acme" / "widgets+cloning"));
}

TEST_F(AddClone, LeftoversGoAtTheStartButNotWhatARunningCloneUses) {
  HeldProcess held;
  auto running = std::async(std::launch::async, [&] {
    return add_clone_with(held, data, "acme", "busy", "u", {}, kClock);
  });
  held.wait_started();
  // The held process creates no files, so the test writes the busy clone's staging folder itself.
  // "notes+clonin" lacks the last letter of the suffix, so a loose match would delete it wrongly;
  // "octo/x+cloning" shows that other owners' folders are visited too.
  for (const char* folder : {"acme/busy+cloning", "acme/old+cloning", "octo/x+cloning", "acme/kept", "acme/notes+clonin"}) {
    write_text(repos / folder / "file", "x");
  }
  // A plain file where owner folders are expected; the sweep has to pass over it.
  write_text(repos / "loose-file", "x");
  remove_clone_leftovers(data);
  held.release();
  EXPECT_FALSE(running.get().has_value());
  EXPECT_FALSE(fs::exists(repos / "acme" / "old+cloning"));
  EXPECT_FALSE(fs::exists(repos / "octo" / "x+cloning"));
  for (const char* kept : {"acme/kept", "acme/notes+clonin", "loose-file"}) EXPECT_TRUE(fs::exists(repos / kept)) << kept;
  // The running clone's staging folder was left to it (its failure then removed it).
  EXPECT_FALSE(fs::exists(repos / "acme" / "busy+cloning"));
  // Without a repos folder there is nothing to do.
  remove_clone_leftovers(git.root() / "nowhere");
}

TEST_F(AddClone, StoppingAtQuitEndsEveryRunningClone) {
  gh.answer_slow_clone("acme/widgets", origin("widgets"), {"Receiving objects:  1%"}, 30);
  gh.answer_slow_clone("acme/gadgets", origin("gadgets"), {"Receiving objects:  1%"}, 30);
  std::vector<std::future<Result<ManagedCloneRecord>>> adds;
  for (const char* name : {"widgets", "gadgets"}) {
    adds.push_back(std::async(std::launch::async, [&, name] {
      return add_clone_with(process, data, "acme", name, "u", {}, kClock);
    }));
  }
  // Polls for up to 20 seconds (400 × 50 ms) until both fake processes have reported an id, so
  // that the stop meets two running clones rather than two that are about to start.
  for (int i = 0; i < 400 && !(gh.slow_clone_pid("acme/widgets") && gh.slow_clone_pid("acme/gadgets")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(stop_running_clones(std::chrono::seconds(10)));
  // Waits for both adds to return before the disk is examined.
  for (auto& add : adds) EXPECT_FALSE(add.get().has_value());
  for (const char* name : {"widgets", "gadgets"}) {
    EXPECT_FALSE(fs::exists(repos / "acme" / name)) << name;
    EXPECT_FALSE(fs::exists(repos / "acme" / (std::string(name) + "+cloning"))) << name;
  }
}

// Settings that mix entries of the clone at `path` with those of a neighbour at `path` + "2",
// whose keys share the same beginning. The first record has no displayName: it would not read as a
// record, yet removal has to find it by owner and name alone.
json drafts_root(const std::string& path) {
  return {
      {"managedClones", json::array({
                            {{"owner", "Acme"}, {"name", "Widgets"}, {"sourceUrl", "u"}, {"addedAt", "t"}, {"lastOpenedAt", "t"}},
                            {{"owner", "acme"}, {"name", "widgets2"}, {"displayName", "acme/widgets2"}, {"sourceUrl", "u"},
                             {"addedAt", "t"}, {"lastOpenedAt", "t"}},
                        })},
      {"editorDrafts", {{path + "::main::web", {{"de::common:hi", "Hallo"}}}, {path + "2::main::web", json::object()}}},
      {"editorViewState", {{path + "::web", json::object()}, {path, json::object()}}},
      {"editorDeletions", json::array({path + "::main::web"})},
      {"editorDraftBases", {{path + "::main::web", {{"de::common:hi", "Hi"}}}, {path + "2::main::web", json::object()}}},
      {"editorDraftAuthors", {{path + "::main::web", {{"de::common:hi", "chat"}}}, {path + "2::main::web", json::object()}}},
      {"prViewedStore", {{"version", 1}, {"scopes", {{path + "::web::main::abc", json::array()}, {"/other::web", json::array()}}}}},
      {"lastUsedHeaderTabByRepo", {{path, "prs"}, {path + "2", "prs"}}},
  };
}

TEST(ApplyRemoveToRootSettings, DeletesTheClonesKeysAndRecordsOnly) {
  const std::string path = "/data/repos/acme/widgets";
  json root = drafts_root(path);
  // The name is passed in a third spelling: the stored record says "Widgets", the path "widgets".
  apply_remove_to_root_settings(root, path, "acme", "WIDGETS");
  EXPECT_EQ(root["managedClones"].size(), 1u);
  EXPECT_EQ(root["managedClones"][0]["name"], "widgets2");
  // The "::" after the path is what separates the two clones: ".../widgets2::main::web" begins
  // with ".../widgets" but not with ".../widgets::".
  EXPECT_EQ(root["editorDrafts"], (json{{path + "2::main::web", json::object()}}));
  // A key equal to the bare path stays in this map, because only keys continuing with "::" count
  // as editor entries.
  EXPECT_EQ(root["editorViewState"], (json{{path, json::object()}}));
  EXPECT_EQ(root["editorDeletions"], json::array({path + "::main::web"}));  // not an object: left alone
  EXPECT_EQ(root["editorDraftBases"], (json{{path + "2::main::web", json::object()}}));
  EXPECT_EQ(root["editorDraftAuthors"], (json{{path + "2::main::web", json::object()}}));
  // The keys to drop lie one level down, in "scopes"; the version beside them is kept.
  EXPECT_EQ(root["prViewedStore"], (json{{"version", 1}, {"scopes", {{"/other::web", json::array()}}}}));
  // This map is keyed by the bare path, so here an exact match goes, in contrast to
  // editorViewState.
  EXPECT_EQ(root["lastUsedHeaderTabByRepo"], (json{{path + "2", "prs"}}));

  // A root that is not an object is left as it is instead of being replaced or raising an error.
  json not_object = json::array({1});
  apply_remove_to_root_settings(not_object, path, "acme", "widgets");
  EXPECT_EQ(not_object, json::array({1}));
}

class RemoveClone : public ::testing::Test {
 protected:
  TempDir dir{"tolvane-remove"};
  fs::path data = dir.path() / "data";
  fs::path folder = data / "repos" / "acme" / "widgets";
  // Starts empty; a test that needs stored settings seeds them under the text of `folder`.
  MemoryStore store;
};

TEST_F(RemoveClone, DeletesTheFolderConfigurationAndEntries) {
  write_text(folder / "locales" / "en" / "common.json", "{}");
  store.data["root"] = drafts_root(folder.string());
  store.data["translationsConfigs"] = {{folder.string(), {{"projects", json::array()}}}, {"/other", 1}};
  ASSERT_TRUE(remove_managed_clone_with(data, "acme", "widgets", store, remove_clone_tree).has_value());
  EXPECT_FALSE(fs::exists(folder));
  // Removing a clone keeps its owner folder even when that is now empty, whereas a failed add
  // takes away an owner folder it made itself.
  EXPECT_TRUE(fs::exists(data / "repos" / "acme"));
  EXPECT_EQ(store.data["translationsConfigs"], (json{{"/other", 1}}));
  EXPECT_EQ(store.data["root"]["managedClones"].size(), 1u);
  // Both store edits, the configurations and the root, go out in a single save.
  EXPECT_EQ(store.saves, 1);
}

TEST_F(RemoveClone, AFolderAlreadyGoneStillPurges) {
  // The folder is not created in this test; the stored entries have to go all the same, or a clone
  // deleted by hand could not be cleared from the settings.
  store.data["root"] = drafts_root(folder.string());
  store.data["translationsConfigs"] = {{folder.string(), 1}};
  ASSERT_TRUE(remove_managed_clone_with(data, "acme", "widgets", store, remove_clone_tree).has_value());
  EXPECT_EQ(store.data["translationsConfigs"], json::object());
  EXPECT_FALSE(store.data["root"]["editorDrafts"].contains(folder.string() + "::main::web"));
}

TEST_F(RemoveClone, WithoutRootTheRootBecomesNull) {
  ASSERT_TRUE(remove_managed_clone_with(data, "acme", "widgets", store, remove_clone_tree).has_value());
  EXPECT_EQ(store.data["root"], json(nullptr));
}

TEST_F(RemoveClone, AFailingSaveIsAnIoErrorAfterTheFolderWent) {
  write_text(folder / "f", "x");
  store.save_error = "disk full";
  auto removed = remove_managed_clone_with(data, "acme", "widgets", store, remove_clone_tree);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), AppError::io("settings.json", "save settings store: disk full"));
  // The folder is deleted before the store is saved, so it is gone although the call failed.
  // Calling again can still finish the job, since a missing folder counts as deleted.
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(RemoveClone, AFolderThatCannotBeDeletedLeavesTheStoreAlone) {
  store.data["root"] = drafts_root(folder.string());
  json before = store.data;
  // Replaces the deletion with one that reports EACCES, so the failure does not depend on file
  // permissions or on the user running the tests.
  auto removed = remove_managed_clone_with(data, "acme", "widgets", store, [](const fs::path& p) {
    return Expected<Unit, tree::TreeError>(unexpected(tree::TreeError{EACCES, p}));
  });
  ASSERT_FALSE(removed.has_value());
  const auto* io = removed.error().as<AppError::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, folder.string());
  // Comparing the whole store with the copy taken before shows that no key was touched, not just
  // that nothing was saved.
  EXPECT_EQ(store.data, before);
  EXPECT_EQ(store.saves, 0);
}

TEST_F(RemoveClone, TheCanonicalConfigurationKeyOfALinkedDataFolderGoesToo) {
  fs::path real = dir.path() / "real-data";
  write_text(real / "repos" / "acme" / "widgets" / "f", "x");
  fs::create_directory_symlink(real, data);
  // Resolved through `real` because the temporary folder may itself lie behind a link; the plain
  // text of the path would then not be the canonical key.
  fs::path canonical = fs::canonical(real) / "repos" / "acme" / "widgets";
  // The same clone stored under both spellings, through the link and resolved, plus an unrelated
  // entry that must survive.
  store.data["translationsConfigs"] = {{canonical.string(), 1}, {folder.string(), 2}, {"/other", 3}};
  ASSERT_TRUE(remove_managed_clone_with(data, "acme", "widgets", store, remove_clone_tree).has_value());
  EXPECT_EQ(store.data["translationsConfigs"], (json{{"/other", 3}}));
  EXPECT_FALSE(fs::exists(real / "repos" / "acme" / "widgets"));
}

TEST_F(RemoveClone, LinksToOutsideFoldersLeaveThemIntact) {
  fs::path outside = dir.path() / "outside";
  write_text(outside / "precious.txt", "keep");
  struct Case {
    std::string label;
    // A function rather than ready-made files, because the layout has to be built after the loop
    // has cleared `data` for that case.
    std::function<void()> arrange;
  };
  for (const Case& c : std::vector<Case>{
           {"a link inside the clone",
            [&] {
              write_text(folder / "f", "x");
              fs::create_directory_symlink(outside, folder / "linked");
              fs::create_symlink(outside / "precious.txt", folder / "file-link");
            }},
           {"the clone folder is a link",
            [&] {
              fs::create_directories(folder.parent_path());
              fs::create_directory_symlink(outside, folder);
            }},
           {"the owner folder is a link",
            [&] {
              fs::create_directories(data / "repos");
              fs::create_directory_symlink(outside, data / "repos" / "acme");
              write_text(outside / "widgets" / "x", "inside the linked owner");
            }},
       }) {
    SCOPED_TRACE(c.label);
    // Deletes links as links, so `outside` and its file survive the reset between cases.
    fs::remove_all(data);
    c.arrange();
    auto removed = remove_managed_clone_with(data, "acme", "widgets", store, remove_clone_tree);
    EXPECT_TRUE(removed.has_value());
    EXPECT_EQ(read_text(outside / "precious.txt"), "keep");
    std::error_code ec;
    // symlink_status looks at the entry itself. A plain exists(folder) follows links and would
    // report a leftover link with a missing target as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder, ec)));
    EXPECT_TRUE(fs::is_directory(outside));
  }
}

TEST_F(RemoveClone, ALinkedOwnerFolderStaysWithItsOtherClones) {
  // Clones kept on another disk: repos/acme links there.
  fs::path other_disk = dir.path() / "other-disk";
  write_text(other_disk / "widgets" / "f", "this clone goes");
  write_text(other_disk / "gadgets" / "f", "another clone of the owner");
  fs::create_directories(data / "repos");
  fs::create_directory_symlink(other_disk, data / "repos" / "acme");

  ASSERT_TRUE(remove_managed_clone_with(data, "acme", "widgets", store, remove_clone_tree).has_value());
  EXPECT_TRUE(fs::is_symlink(data / "repos" / "acme"));
  EXPECT_FALSE(fs::exists(other_disk / "widgets"));
  // Read through the link, so this needs both the link and the neighbouring clone behind it to be
  // intact.
  EXPECT_EQ(read_text(data / "repos" / "acme" / "gadgets" / "f"), "another clone of the owner");
}

TEST(CloneSizeBytes, CountsFilesLinksAndNothingElse) {
  TempDir dir{"tolvane-size"};
  fs::path clone = dir.path() / "clone";
  write_text(clone / "a.txt", std::string(1000, 'a'));
  write_text(clone / "sub" / "deeper" / "b.txt", std::string(24, 'b'));
  write_text(clone / ".git" / "HEAD", "ref: refs/heads/main\n");
  write_text(dir.path() / "big", std::string(100000, 'x'));
  std::string target = (dir.path() / "big").string();
  // A link counts with the length of its target text, not with the 100000 bytes it points to.
  fs::create_symlink(target, clone / "link-to-big");
  // A pipe adds nothing to the size. Opening one for reading would block without a writer, so a
  // walk that read its entries would hang here.
  ASSERT_EQ(mkfifo((clone / "pipe").c_str(), 0600), 0);

  auto size = clone_size_bytes(clone);
  ASSERT_TRUE(size.has_value());
  // 21 is the length of "ref: refs/heads/main" with its line break, so files under .git count too;
  // the folders themselves add nothing.
  EXPECT_EQ(*size, 1000u + 24u + 21u + target.size());
}

TEST(CloneSizeBytes, RefusesWhatIsNotAFolder) {
  TempDir dir{"tolvane-size"};
  write_text(dir.path() / "file", "x");
  fs::create_directory(dir.path() / "folder");
  fs::create_directory_symlink(dir.path() / "folder", dir.path() / "link");
  // A link is refused even though it leads to a real folder, so the walk does not start outside
  // the path it was given.
  for (const char* name : {"file", "link"}) {
    auto size = clone_size_bytes(dir.path() / name);
    ASSERT_FALSE(size.has_value());
    EXPECT_EQ(size.error(), AppError::io((dir.path() / name).string(), "clone path is not a directory"));
  }
  auto missing = clone_size_bytes(dir.path() / "missing");
  ASSERT_FALSE(missing.has_value());
  // A missing path keeps the system's own message and error number, which tells it apart from a
  // path that exists but is no folder.
  EXPECT_EQ(missing.error(), AppError::io((dir.path() / "missing").string(), "No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace tolvane_lib::clones
