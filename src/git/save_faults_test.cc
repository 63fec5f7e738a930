// A save's steps made to fail or to be killed in turn, over real git, with and without a
// formatter hook, through a link to the clone, with an edit made outside in between and with
// another git's lock: afterwards the edit is on origin or still a draft, nothing the app did not
// write changed, and the next save finishes with the user's last values on origin.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "git/commit_push.h"
#include "git/save_fs.h"
#include "git/save_record.h"
#include "git/save_undo.h"
#include "support/git_fixture.h"

namespace tolvane_lib {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::GitFixture;

/// What happens to the git command it names (add, checkout, commit, push, reset).
struct GitFault {
  std::string command;
  /// locked: another git holds the index lock when the command starts.
  enum Kind { none, fails, killed_after, locked } kind = none;
};

/// Real git, except for the faulty command: it fails without running, or runs and is then
/// reported as killed (the work done, the answer lost).
class FaultyProcess : public process::Process {
 public:
  GitFault fault;
  fs::path foreign_lock;
  process::RunResult run_with(const std::string& program, const std::vector<std::string>& args,
                              const std::optional<fs::path>& cwd, const process::RunOptions& options) const override {
    std::string command;
    for (size_t i = 2; i < args.size(); ++i) {
      if (!args[i].starts_with("-")) {
        command = args[i];
        break;
      }
    }
    if (fault.kind == GitFault::fails && command == fault.command) {
      return process::ProcessOutput{"", "fatal: injected failure\n", 1};
    }
    if (fault.kind == GitFault::locked && command == fault.command && !foreign_lock.empty()) {
      tolvane_tests::write_text(foreign_lock, "");
    }
    auto out = real_.run_with(program, args, cwd, options);
    if (fault.kind == GitFault::killed_after && command == fault.command && out) out->code = -1;
    return out;
  }

 private:
  process::SystemProcess real_{std::nullopt};
};

/// The real file system, failing to create files while `full` is set.
class FaultyFs : public save::RealSaveFs {
 public:
  bool full = false;
  Expected<Handle, int> create_new(Handle dir, const std::string& name, std::optional<mode_t> mode) override {
    if (full) return unexpected(ENOSPC);
    return RealSaveFs::create_new(dir, name, mode);
  }
  int remove(Handle dir, const std::string& name) override { return full ? ENOSPC : RealSaveFs::remove(dir, name); }
};

enum class Step { record, write, stage, branch, commit, push, undo };

/// Where the save runs and what happens around it.
enum class Around {
  nothing,
  link,          // the clone is reached through a link that lies inside a home repository
  outside_edit,  // after the failed save, the user changes another value of the file in an editor
  foreign_lock,  // another git holds the index lock at the failing step
};

struct Fault {
  const char* label;
  Step step;
  GitFault git;
  Around around = Around::nothing;
};

constexpr const char* kDe = "loc/de/a.json";

class SaveFaultsTest : public ::testing::TestWithParam<std::tuple<Fault, bool>> {
 protected:
  void SetUp() override {
    repo_ = git_.make_repo("app");
    git_.write(repo_, "loc/en/a.json", "{\"a\": \"A\", \"b\": \"B\"}\n");
    git_.write(repo_, kDe, "{\"b\": \"\", \"a\": \"\"}\n");
    git_.write(repo_, "notes.txt", "mine\n");
    git_.commit_all(repo_, "locales");
    git_.git(repo_, {"push", "--quiet", "origin", "main"});
    read_ = tolvane_tests::read_text(repo_ / kDe);
    path_ = repo_.string();
    // The user's own work in the tree: a changed file, a staged one.
    git_.write(repo_, "notes.txt", "mine, changed\n");
    git_.write(repo_, "loc/en/a.json", "{\"a\": \"A\", \"b\": \"B by hand\"}\n");
    git_.git(repo_, {"add", "loc/en/a.json"});
    untouched_ = {tolvane_tests::read_text(repo_ / "notes.txt"), tolvane_tests::read_text(repo_ / "loc/en/a.json"),
                  git_.git(repo_, {"ls-files", "-s", "loc/en/a.json", "notes.txt"})};
  }

  /// A formatter hook that puts one space after every colon and refuses a commit it changed.
  void install_formatter_hook() {
    fs::path hook = repo_ / ".git/hooks/pre-commit";
    tolvane_tests::write_text(hook,
                              "#!/bin/sh\n"
                              "changed=0\n"
                              // No pathspec: git hands its hooks GIT_LITERAL_PATHSPECS.
                              "for f in $(git diff --cached --name-only); do\n"
                              "  case \"$f\" in loc/de/*.json) ;; *) continue ;; esac\n"
                              "  sed 's/\":\\([^ ]\\)/\": \\1/g; s/\": *\"/\": \"/g' \"$f\" > \"$f.fmt\"\n"
                              "  if ! cmp -s \"$f\" \"$f.fmt\"; then mv \"$f.fmt\" \"$f\"; git add \"$f\"; changed=1; else rm \"$f.fmt\"; fi\n"
                              "done\n"
                              "exit $changed\n");
    fs::permissions(hook, fs::perms::owner_all);
  }

  std::string draft_text() const { return "{\"b\":\"\",\"a\":\"Neu\"}\n"; }

  /// The file's text as the editor writes it: what it holds now with the draft set; as it is
  /// when it holds the draft already (a hook's layout, a failed save's text).
  static std::string patched(const std::string& now) {
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(now, nullptr, false);
    if (value.is_discarded()) value = nlohmann::ordered_json::parse(std::string("{\"b\":\"\",\"a\":\"\"}"));
    if (value.value("a", "") == "Neu") return now;
    value["a"] = "Neu";
    return value.dump() + "\n";
  }

  /// Reaches the clone through a link inside a home folder that is a repository of its own.
  void link_from_home() {
    home_ = git_.make_repo("home");
    git_.write(home_, "mine.txt", "mine\n");
    git_.commit_all(home_, "dotfiles");
    git_.git(home_, {"checkout", "--quiet", "-b", "dotfiles"});
    git_.write(home_, "mine.txt", "mine, changed\n");
    fs::create_directories(home_ / "data/repos/acme");
    fs::create_directory_symlink(repo_, home_ / "data/repos/acme/app");
    path_ = (home_ / "data/repos/acme/app").string();
  }

  /// One save as the editor runs it: settle an unfinished one, write, branch, commit, push;
  /// before the commit, a failure puts back what was written. True when the edit reached origin.
  bool save(const Fault* fault) {
    auto is = [&](Step s) { return fault && fault->step == s; };
    process_.fault = fault ? fault->git : GitFault{};
    process_.foreign_lock = repo_ / ".git/index.lock";
    FaultyFs fs;
    auto undo = [&] { return save_undo::undo_save_writes_with(path_, process_, fs); };
    auto settled = undo();
    if (!settled) return false;
    const std::string now = tolvane_tests::read_text(repo_ / kDe);
    save::WriteLocaleFile file{kDe, patched(now), save::WriteLocaleFile::OnDisk{true, now}};
    fs.full = is(Step::write);
    auto written = save::write_locale_files_with(path_, {file}, fs, [&](const std::vector<save::WrittenFile>& changes) -> Result<Unit> {
      if (is(Step::record)) return unexpected(AppError::io("tolvane-save", "No space left on device"));
      return save_record::keep_record(path_, changes);
    });
    fs.full = false;
    auto fail_before_commit = [&] {
      fs.full = is(Step::undo);
      if (is(Step::undo)) tolvane_tests::write_text(repo_ / ".git/index.lock", "");
      (void)undo();
      fs.full = false;
      if (is(Step::undo)) fs::remove(repo_ / ".git/index.lock");
      return false;
    };
    if (!written) return fail_before_commit();
    auto head = git_.git(repo_, {"symbolic-ref", "--short", "HEAD"});
    std::string branch = "translations/main";
    if (head != branch + "\n") {
      auto made = commit_push::create_branch_with(path_, branch, std::nullopt, process_);
      if (!made) return fail_before_commit();
      branch = made->branch;
    }
    auto committed = commit_push::commit_with(path_, {kDe}, "save", process_);
    if (committed) {
      (void)save_record::forget_committed(path_, {kDe});
    } else {
      const auto* unexpected_error = committed.error().as<AppError::Unexpected>();
      bool nothing = unexpected_error && unexpected_error->message == "No changes to commit";
      if (!nothing) return fail_before_commit();
      (void)undo();
    }
    return static_cast<bool>(commit_push::push_with(path_, branch, true, process_));
  }

  nlohmann::json value_of(const std::string& text) { return nlohmann::json::parse(text, nullptr, false); }

  GitFixture git_;
  fs::path repo_;
  fs::path home_;
  std::string path_;
  std::string read_;
  std::vector<std::string> untouched_;
  FaultyProcess process_;
};

TEST_P(SaveFaultsTest, TheEditIsKeptNothingElseChangesAndTheNextSaveFinishes) {
  const auto& [fault, hook] = GetParam();
  if (hook) install_formatter_hook();
  if (fault.around == Around::link) link_from_home();
  nlohmann::json draft = value_of(draft_text());

  bool pushed = save(&fault);
  if (fault.around == Around::foreign_lock) {
    // The other git's lock is left alone; it ends, and with it its lock.
    EXPECT_TRUE(fs::exists(repo_ / ".git/index.lock"));
    fs::remove(repo_ / ".git/index.lock");
  }
  if (!pushed && fault.around == Around::outside_edit) {
    // Whatever the failed save left in the file, the user changes another of its values.
    nlohmann::ordered_json now = nlohmann::ordered_json::parse(tolvane_tests::read_text(repo_ / kDe));
    now["b"] = "Draußen";
    tolvane_tests::write_text(repo_ / kDe, now.dump() + "\n");
    draft["b"] = "Draußen";
  }
  if (!pushed && fault.around != Around::outside_edit) {
    // The draft stays; the file is as HEAD has it, or holds exactly the draft's value and the
    // record still names it (unfinished or offered), so no prune can lose it.
    FaultyFs fs;
    process_.fault = {};
    auto read = save_undo::undo_save_writes_with(repo_.string(), process_, fs);
    ASSERT_TRUE(read) << to_json(read.error()).dump();
    const nlohmann::json now = value_of(tolvane_tests::read_text(repo_ / kDe));
    const std::string in_head = git_.git(repo_, {"show", std::string("HEAD:") + kDe});
    EXPECT_TRUE(now == value_of(in_head) || now == draft) << now.dump();
    if (now == draft && value_of(in_head) != draft) {
      EXPECT_EQ(read->offered.size() + read->unfinished.size(), 1u);
    }
  }
  EXPECT_EQ(tolvane_tests::read_text(repo_ / "notes.txt"), untouched_[0]);
  EXPECT_EQ(tolvane_tests::read_text(repo_ / "loc/en/a.json"), untouched_[1]);
  EXPECT_EQ(git_.git(repo_, {"ls-files", "-s", "loc/en/a.json", "notes.txt"}), untouched_[2]);

  // The next save, with the cause gone, takes the edit to origin (a second try passes a hook
  // that reformatted on the first).
  if (!pushed) pushed = save(nullptr);
  if (!pushed) pushed = save(nullptr);
  ASSERT_TRUE(pushed);
  std::string on_origin = git_.git(repo_, {"show", "origin/translations/main:" + std::string(kDe)});
  EXPECT_EQ(value_of(on_origin), draft);
  EXPECT_FALSE(fs::exists(repo_ / ".git/tolvane-save"));
  if (!home_.empty()) {
    // The home repository around the link: its branch, files and index as they were.
    EXPECT_EQ(git_.git(home_, {"symbolic-ref", "--short", "HEAD"}), "dotfiles\n");
    EXPECT_EQ(tolvane_tests::read_text(home_ / "mine.txt"), "mine, changed\n");
    EXPECT_EQ(git_.git(home_, {"status", "--porcelain", "--untracked-files=no"}), " M mine.txt\n");
    EXPECT_EQ(git_.git(home_, {"branch", "--list"}), "* dotfiles\n  main\n");
  }
}

const Fault kFaults[] = {
    {"record", Step::record, {}},
    {"write", Step::write, {}},
    {"stage_fails", Step::stage, {"add", GitFault::fails}},
    {"stage_killed", Step::stage, {"add", GitFault::killed_after}},
    {"branch_fails", Step::branch, {"checkout", GitFault::fails}},
    {"branch_killed", Step::branch, {"checkout", GitFault::killed_after}},
    {"commit_fails", Step::commit, {"commit", GitFault::fails}},
    {"commit_killed", Step::commit, {"commit", GitFault::killed_after}},
    {"push_fails", Step::push, {"push", GitFault::fails}},
    {"push_killed", Step::push, {"push", GitFault::killed_after}},
    // The commit fails, then its undo meets a full disk and a locked index.
    {"undo", Step::undo, {"commit", GitFault::fails}},
    {"commit_fails_through_link", Step::commit, {"commit", GitFault::fails}, Around::link},
    {"branch_killed_through_link", Step::branch, {"checkout", GitFault::killed_after}, Around::link},
    {"push_killed_through_link", Step::push, {"push", GitFault::killed_after}, Around::link},
    {"undo_through_link", Step::undo, {"commit", GitFault::fails}, Around::link},
    {"undo_then_outside_edit", Step::undo, {"commit", GitFault::fails}, Around::outside_edit},
    {"commit_fails_then_outside_edit", Step::commit, {"commit", GitFault::fails}, Around::outside_edit},
    {"commit_killed_then_outside_edit", Step::commit, {"commit", GitFault::killed_after}, Around::outside_edit},
    {"write_then_outside_edit", Step::write, {}, Around::outside_edit},
    {"foreign_lock_at_branch", Step::branch, {"checkout", GitFault::locked}, Around::foreign_lock},
    {"foreign_lock_at_stage", Step::stage, {"add", GitFault::locked}, Around::foreign_lock},
};

INSTANTIATE_TEST_SUITE_P(EachStep, SaveFaultsTest, ::testing::Combine(::testing::ValuesIn(kFaults), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) + (std::get<1>(info.param) ? "_with_hook" : "");
                         });

}  // namespace
}  // namespace tolvane_lib
