/*
 * Starts real children through the process runner and judges it by what they print, how they exit
 * and what they leave on disk, while the two path helpers are checked as plain functions over
 * tables. Many tests loop over rows, with the row's name or script in the failure message.
 * Expected failures are compared as whole error codes in the system category. Tests about held
 * pipes, time limits and stopping bound the elapsed time below the lifetime of a sleeping process,
 * so waiting for the wrong process shows as a failure. The signal mask, descriptors and
 * permissions some tests change are put back at their end.
 */
#include "base/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tolvane_lib::process {
namespace {

namespace fs = std::filesystem;

// What child_path gives when there is no PATH at all. It is compared as text, so the order must be
// that of kStandardFolders; reordering or extending that array means editing this string and the
// rows below.
const std::string kStandard =
    "/opt/homebrew/bin:/usr/local/bin:/opt/homebrew/sbin:/usr/local/sbin:/usr/bin:/bin:"
    "/usr/sbin:/sbin";

/// The error the runner reports for an errno value: system category, as the OS gave it.
std::error_code os_error(std::errc e) { return {static_cast<int>(e), std::system_category()}; }

using tolvane_tests::ScopedEnv;
using tolvane_tests::TempDir;

/// Writes `text` to `file` with the given permission bits.
void write_file(const fs::path& file, const std::string& text, fs::perms perms) {
  tolvane_tests::write_text(file, text);
  // Done after the content is written, because with owner_read alone an ordinary user could no
  // longer open the file for writing. The default mode of fs::permissions replaces the old bits,
  // so owner_all leaves nothing for group or others.
  fs::permissions(file, perms);
}

class ProcessTest : public ::testing::Test {
 protected:
  // Without this, writing input to a child that has closed its stdin would end the whole test
  // program with SIGPIPE. The broken_pipe test needs the write to fail with EPIPE instead.
  void SetUp() override { ignore_sigpipe(); }
  // Built without a base path, so its children's PATH starts from whatever PATH the test process
  // has at the time of the run.
  SystemProcess proc_;
};

/// Runs a shell script through /bin/sh as the program itself, so the runner adds no shell.
RunResult sh(const SystemProcess& p, const std::string& script,
             const std::optional<fs::path>& cwd = std::nullopt) {
  // Goes through run, so the script's stdin is at end-of-file and no limit applies. Tests that
  // need input or options call run_with or run_with_stdin with the same "-c" form.
  return p.run("/bin/sh", {"-c", script}, cwd);
}

struct ChildPathCase {
  const char* name;
  // nullopt stands for a PATH that is not set, which is a different input from a PATH that is set
  // but has no text.
  std::optional<std::string> starting;
  std::string expected;
};

// Entries already in the text stay exactly as written and the missing standard folders follow.
// "/opt/homebrew/bin/:/usr/bin" already covers two of the eight, so six are appended. ":" holds
// two entries without text, and joining the standard list to them with another ":" gives "::" in
// front of it. Keeping such entries matters because an empty PATH entry means the current folder.
TEST(ChildPath, AppendsMissingStandardFoldersKeepingEntriesVerbatim) {
  const ChildPathCase cases[] = {
      {"usual_system_path", "/usr/bin:/bin:/usr/sbin:/sbin",
       "/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin:/usr/local/bin:/opt/homebrew/sbin:"
       "/usr/local/sbin"},
      {"no_path", std::nullopt, kStandard},
      {"empty_path", "", kStandard},
      {"trailing_separator_counts_as_present", "/opt/homebrew/bin/:/usr/bin",
       "/opt/homebrew/bin/:/usr/bin:/usr/local/bin:/opt/homebrew/sbin:/usr/local/sbin:/bin:"
       "/usr/sbin:/sbin"},
      {"duplicates_and_empty_entries_kept", "/usr/bin::/usr/bin",
       "/usr/bin::/usr/bin:/opt/homebrew/bin:/usr/local/bin:/opt/homebrew/sbin:"
       "/usr/local/sbin:/bin:/usr/sbin:/sbin"},
      {"only_separator_gives_two_empty_entries", ":", "::" + kStandard},
      {"repeated_separators_and_dot_components", "/usr//bin:/usr/./local/bin",
       "/usr//bin:/usr/./local/bin:/opt/homebrew/bin:/opt/homebrew/sbin:/usr/local/sbin:"
       "/bin:/usr/sbin:/sbin"},
      {"case_matters", "/USR/BIN", "/USR/BIN:" + kStandard},
      {"relative_entry_is_not_absolute_one", "usr/bin", "usr/bin:" + kStandard},
      {"parent_component_not_resolved", "/usr/sbin/../bin", "/usr/sbin/../bin:" + kStandard},
      {"all_present_nothing_added", kStandard, kStandard},
      {"all_present_reordered_nothing_added",
       "/sbin:/usr/sbin:/bin:/usr/bin:/usr/local/sbin:/opt/homebrew/sbin:/usr/local/bin:"
       "/opt/homebrew/bin",
       "/sbin:/usr/sbin:/bin:/usr/bin:/usr/local/sbin:/opt/homebrew/sbin:/usr/local/bin:"
       "/opt/homebrew/bin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(child_path(c.starting), c.expected) << c.name;
  }
}

// Paths are compared as text without touching the disk. ".." therefore stays a component: through
// a symbolic link, /usr/x/../bin need not lead to /usr/bin.
TEST(SamePath, ComparesComponentsNotText) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"/usr/bin", "/usr/bin", true},     {"/usr/bin/", "/usr/bin", true},
      {"/usr//bin", "/usr/bin", true},    {"/usr/./bin", "/usr/bin", true},
      {"//usr/bin//", "/usr/bin", true},  {"/./usr/bin/.", "/usr/bin", true},
      {"a/./b", "a/b", true},             {"./a", "./a/.", true},
      {"/", "//", true},                  {"", "", true},
      {"./a", "a", false},                {".", "", false},
      {"/usr/bin", "usr/bin", false},     {"/usr/Bin", "/usr/bin", false},
      {"/usr/x/../bin", "/usr/bin", false}, {"/usr/bin", "/usr/bin/x", false},
  };
  for (const auto& c : cases) {
    // Both orders are checked, so a comparison that stops where one argument ends cannot pass:
    // /usr/bin is a prefix of /usr/bin/x, yet the two differ.
    EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(same_path(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

TEST_F(ProcessTest, CollectsOutputsAndExitCode) {
  struct Case {
    const char* script;
    ProcessOutput expected;
  };
  // The shell's printf turns \377 and \300 into single bytes that are not valid UTF-8, and each
  // comes back as the three bytes EF BF BD. The expected literal is split before "b" because b is
  // a hex digit and would otherwise be read as part of the \xBD escape. In the signal rows the
  // code is -1, and text printed before the kill is still returned.
  const Case cases[] = {
      {"exit 0", {"", "", 0}},
      {"printf out; printf err >&2; exit 7", {"out", "err", 7}},
      {"exit 255", {"", "", 255}},
      {"printf 'a\\377b'; printf '\\300' >&2", {"a\xEF\xBF\xBD" "b", "\xEF\xBF\xBD", 0}},
      {"printf partial; printf gone >&2; kill -9 $$", {"partial", "gone", -1}},
      {"kill -TERM $$", {"", "", -1}},
  };
  for (const auto& c : cases) {
    auto out = sh(proc_, c.script);
    // The streamed message is evaluated only when the assertion fails, so error() is read only
    // when there is no value. ASSERT then leaves the test before the next line dereferences the
    // result.
    ASSERT_TRUE(out.has_value()) << c.script << ": " << out.error().message();
    EXPECT_EQ(*out, c.expected) << c.script;
  }
}

TEST_F(ProcessTest, PassesEachArgumentVerbatimWithoutAShell) {
  const std::vector<std::string> args = {"-c", "printf '[%s]' \"$@\"", "sh", "two words",
                                         "", "$HOME", "a;b|c", "'q'\"", "*"};
  // After "-c" and the script, "sh" becomes $0 and the six remaining arguments become "$@". printf
  // repeats its format for each of them, so the brackets show where every argument begins and
  // ends; an argument without characters still shows as []. Had a shell expanded the text on the
  // way, $HOME or * would come back changed.
  auto out = proc_.run("/bin/sh", args, std::nullopt);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->stdout_text, "[two words][][$HOME][a;b|c]['q'\"][*]");
}

TEST_F(ProcessTest, StartupFailuresAreOsErrors) {
  TempDir dir;
  write_file(dir.path() / "not-executable", "#!/bin/sh\n", fs::perms::owner_read);
  // Executable but without a "#!" line, so the kernel refuses it with ENOEXEC. Shells and execvp
  // react to that error by running the file as a shell script; the runner has to report it
  // instead.
  write_file(dir.path() / "no-interpreter-line", "echo hi\n", fs::perms::owner_all);
  // Serves as a working folder that exists but is not a folder, which must give ENOTDIR rather
  // than ENOENT.
  write_file(dir.path() / "a-file", "", fs::perms::owner_read);
  struct Case {
    const char* name;
    std::string program;
    std::optional<fs::path> cwd;
    std::errc expected;
  };
  const Case cases[] = {
      {"bare_name_not_in_path", "tolvane-no-such-program", std::nullopt,
       std::errc::no_such_file_or_directory},
      {"absolute_path_missing", (dir.path() / "missing").string(), std::nullopt,
       std::errc::no_such_file_or_directory},
      {"not_executable", (dir.path() / "not-executable").string(), std::nullopt,
       std::errc::permission_denied},
      {"directory_as_program", dir.path().string(), std::nullopt,
       std::errc::permission_denied},
      {"never_falls_back_to_a_shell", (dir.path() / "no-interpreter-line").string(),
       std::nullopt, std::errc::executable_format_error},
      {"missing_working_folder", "/bin/sh", dir.path() / "nowhere",
       std::errc::no_such_file_or_directory},
      {"missing_working_folder_bare_name", "sh", dir.path() / "nowhere",
       std::errc::no_such_file_or_directory},
      {"working_folder_is_a_file", "/bin/sh", dir.path() / "a-file",
       std::errc::not_a_directory},
  };
  for (const auto& c : cases) {
    // All rows share these arguments, which would make a shell exit with 0. A failure thus comes
    // from the start itself, not from the script.
    auto out = proc_.run(c.program, {"-c", "exit 0"}, c.cwd);
    ASSERT_FALSE(out.has_value()) << c.name << " ran with code " << out->code;
    EXPECT_EQ(out.error(), os_error(c.expected)) << c.name;
    EXPECT_FALSE(out.error().message().empty()) << c.name;
  }
}

TEST_F(ProcessTest, NulInAnyTextIsRejectedBeforeStarting) {
  TempDir dir;
  const fs::path marker = dir.path() / "started";
  const std::string touch = "touch '" + marker.string() + "'";
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::optional<fs::path> cwd;
  };
  // The lengths are given explicitly because building a string from a plain literal would stop at
  // the NUL. "/bin/sh" is 7 characters, and the NUL and the "x" make 9; "/tmp" with the same tail
  // makes 6.
  const Case cases[] = {
      {"program", std::string("/bin/sh\0x", 9), {"-c", touch}, std::nullopt},
      {"argument", "/bin/sh", {"-c", touch, std::string("a\0b", 3)}, std::nullopt},
      {"working_folder", "/bin/sh", {"-c", touch}, fs::path(std::string("/tmp\0x", 6))},
  };
  for (const auto& c : cases) {
    auto out = proc_.run(c.program, c.args, c.cwd);
    ASSERT_FALSE(out.has_value()) << c.name;
    EXPECT_EQ(out.error(), os_error(std::errc::invalid_argument)) << c.name;
    auto with_input = proc_.run_with_stdin(c.program, c.args, c.cwd, "x");
    ASSERT_FALSE(with_input.has_value()) << c.name;
    EXPECT_EQ(with_input.error(), os_error(std::errc::invalid_argument)) << c.name;
  }
  // Cut at its NUL, each of these texts would still make a working command that touches the
  // marker. Its absence after the loop shows that no child ran, with or without input.
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ProcessTest, StartsInTheWorkingFolder) {
  TempDir dir;
  auto out = sh(proc_, "pwd -P", dir.path());
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // "pwd -P" prints the path with symbolic links resolved, so the expected side is made canonical
  // too; the temporary folder may itself lie behind a link.
  EXPECT_EQ(out->stdout_text, fs::canonical(dir.path()).string() + "\n");
}

TEST_F(ProcessTest, RunGivesTheNullDeviceAsInput) {
  // cat ends only at end-of-file. If it inherited the test's own stdin, it could wait on a
  // terminal for good.
  auto out = proc_.run("cat", {}, std::nullopt);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(*out, (ProcessOutput{"", "", 0}));
}

TEST_F(ProcessTest, EmptyInputIsClosedAtOnce) {
  // Input of length zero is still input: the child gets an end-of-file and wc counts 0 bytes. tr
  // removes the padding that some versions of wc print.
  auto out = proc_.run_with_stdin("/bin/sh", {"-c", "wc -c | tr -d ' '"}, std::nullopt, "");
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(*out, (ProcessOutput{"0\n", "", 0}));
}

TEST_F(ProcessTest, LargeInputRoundTrips) {
  std::string input;
  input.reserve(8 << 20);
  // Builds at least 8 MiB of numbered lines, far more than a pipe holds, so cat stops reading once
  // its output is full and the runner must write and read in turns. As the lines differ, a lost,
  // repeated or swapped block changes the text.
  for (size_t i = 0; input.size() < (8u << 20); ++i) input += std::to_string(i) + "\n";
  auto out = proc_.run_with_stdin("cat", {}, std::nullopt, input);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->code, 0);
  EXPECT_EQ(out->stdout_text.size(), input.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text; the size
  // check above gives the readable hint.
  EXPECT_TRUE(out->stdout_text == input);
}

TEST_F(ProcessTest, ChildWritingBeforeReadingAllInputDoesNotBlock) {
  // The child fills both output pipes before it reads a byte of the input.
  const std::string input(2 << 20, 'i');
  // The runner's writes stall until cat starts, and cat starts only after a million bytes have
  // been taken from each output. A runner that wrote all input before reading would wait for good.
  // stdout must then hold the o's followed by the input.
  auto out = proc_.run_with_stdin(
      "/bin/sh", {"-c", "head -c 1000000 /dev/zero | tr '\\0' o; "
                        "head -c 1000000 /dev/zero | tr '\\0' e >&2; cat"},
      std::nullopt, input);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->code, 0);
  EXPECT_TRUE(out->stdout_text == std::string(1000000, 'o') + input);
  EXPECT_TRUE(out->stderr_text == std::string(1000000, 'e'));
}

TEST_F(ProcessTest, LargeStderrWithQuietStdoutCompletes) {
  // stdout stays silent until stderr has been drained, so reading stdout to its end before turning
  // to stderr would block both sides.
  auto out = sh(proc_, "head -c 1500000 /dev/zero | tr '\\0' e >&2; printf done");
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->code, 0);
  EXPECT_EQ(out->stdout_text, "done");
  EXPECT_TRUE(out->stderr_text == std::string(1500000, 'e'));
}

TEST_F(ProcessTest, InputWriteFailureIsReturnedAndTheChildReaped) {
  // Must be larger than the pipe can hold. A small input would fit into the pipe buffer and could
  // be written in full before the child exits, and then there would be no error to report.
  const std::string input(8 << 20, 'x');
  auto out = proc_.run_with_stdin("/bin/sh", {"-c", "printf dropped; exit 0"}, std::nullopt,
                                  input);
  ASSERT_FALSE(out.has_value()) << "child output: " << out->stdout_text;
  EXPECT_EQ(out.error(), os_error(std::errc::broken_pipe));
  // No child of ours is left, reaped or not.
  int status = 0;
  // With WNOHANG, 0 would mean a child still running and a positive value one that had ended but
  // was not reaped. Only -1 with ECHILD means that this process has no children, so nothing else
  // in the test program may have one at this point.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ProcessTest, ChildSeesItsOwnPathAndTheRestOfTheEnvironment) {
  ScopedEnv probe;
  probe.set("TOLVANE_PROCESS_PROBE", "kept value");
  struct Case {
    const char* name;
    std::optional<std::string> base_path;
    const char* app_path;
  };
  const Case cases[] = {
      {"app_path", std::nullopt, "/usr/bin:/bin"},
      {"no_app_path", std::nullopt, nullptr},
      {"base_path_replaces_app_path", "/custom/a::/usr/bin/", "/ignored"},
      {"empty_base_path", "", "/ignored"},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    if (c.app_path) {
      env.set("PATH", c.app_path);
    } else {
      env.unset("PATH");
    }
    // Repeats the order of choice under test: the base path if given, else the app's PATH, else
    // none. The expected text then comes from child_path, which has its own table above.
    std::optional<std::string> starting =
        c.base_path ? c.base_path : (c.app_path ? std::optional<std::string>(c.app_path)
                                                : std::nullopt);
    SystemProcess p(c.base_path);
    // /bin/sh is named by its full path and printf is built into the shell, so rows with unusual
    // or missing PATHs still run.
    auto out = sh(p, "printf '%s|%s' \"$PATH\" \"$TOLVANE_PROCESS_PROBE\"");
    ASSERT_TRUE(out.has_value()) << c.name << ": " << out.error().message();
    EXPECT_EQ(out->stdout_text, child_path(starting) + "|kept value") << c.name;
  }
}

TEST_F(ProcessTest, EnvironmentChangesApplyInOrderToThisChildOnly) {
  ScopedEnv env;
  env.set("TOLVANE_KEEP", "kept");
  env.set("TOLVANE_DROP", "dropped");
  env.set("TOLVANE_SWAP", "old");
  env.set("PATH", "/usr/bin:/bin");
  RunOptions options;
  // Order matters for TOLVANE_TWICE, which is set and then removed and so must end up unset.
  // Removing TOLVANE_ABSENT, which this test does not set, must not be an error.
  options.env = {{"TOLVANE_DROP", std::nullopt},
                 {"TOLVANE_SWAP", "new"},
                 {"TOLVANE_ADDED", "a=b c"},
                 {"TOLVANE_TWICE", "first"},
                 {"TOLVANE_TWICE", std::nullopt},
                 {"TOLVANE_ABSENT", std::nullopt}};
  // ${NAME-unset} prints "unset" only when the variable does not exist; one that is set but has no
  // text would print nothing, so removal and emptying can be told apart. The final grep counts the
  // TOLVANE_SWAP entries, which must be 1 after the replacement.
  const std::string script =
      "printf '%s|%s|%s|%s|%s|%s|%s' \"$TOLVANE_KEEP\" \"${TOLVANE_DROP-unset}\" "
      "\"$TOLVANE_SWAP\" \"$TOLVANE_ADDED\" \"${TOLVANE_TWICE-unset}\" "
      "\"${TOLVANE_ABSENT-unset}\" \"$PATH\"; env | grep -c '^TOLVANE_SWAP='";
  auto out = proc_.run_with("/bin/sh", {"-c", script}, std::nullopt, options);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->stdout_text,
            "kept|unset|new|a=b c|unset|unset|" + child_path("/usr/bin:/bin") + "1\n");
  // Runs after the changed child to show that the app's own environment still holds the variable
  // removed there.
  auto plain = sh(proc_, "printf '%s' \"$TOLVANE_DROP\"");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->stdout_text, "dropped");
}

TEST_F(ProcessTest, UnusableEnvironmentChangesAreRejectedBeforeStarting) {
  // Environment entries are passed as "name=value" text ended by a NUL. Setting "A=B" to "x" would
  // reach the child as A with the value "B=x", and a NUL would cut the entry short.
  const std::vector<EnvChange> cases[] = {
      {{"", "x"}},
      {{"A=B", "x"}},
      {{std::string("A\0B", 3), "x"}},
      {{"A", std::string("x\0y", 3)}},
  };
  for (const auto& env : cases) {
    RunOptions options;
    options.env = env;
    auto out = proc_.run_with("/bin/sh", {"-c", "exit 0"}, std::nullopt, options);
    ASSERT_FALSE(out.has_value()) << env[0].name;
    EXPECT_EQ(out.error(), os_error(std::errc::invalid_argument)) << env[0].name;
  }
}

TEST_F(ProcessTest, NewSessionLeavesTheControllingTerminalBehind) {
  // Field 6 of /proc/<pid>/stat is the session id; a session leader's equals its pid.
  const std::string script = "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat; "
                             "[ \"$sid\" = \"$$\" ] && echo leader || echo member";
  // The false pass shows that the script can tell the difference: an ordinary child stays in the
  // session it was started from, so its pid is not the session id.
  for (bool new_session : {false, true}) {
    RunOptions options;
    options.new_session = new_session;
    auto out = proc_.run_with("/bin/sh", {"-c", script}, std::nullopt, options);
    ASSERT_TRUE(out.has_value()) << out.error().message();
    EXPECT_EQ(out->stdout_text, new_session ? "leader\n" : "member\n");
  }
}

TEST_F(ProcessTest, RequiredFolderMustBeEnterableBeforeTheChildStarts) {
  TempDir dir;
  write_file(dir.path() / "a-file", "", fs::perms::owner_read);
  fs::create_directories(dir.path() / "closed");
  const fs::path marker = dir.path() / "started";
  struct Case {
    const char* name;
    fs::path folder;
    // No value means that the run must succeed and the marker must appear.
    std::optional<std::errc> expected;
  };
  std::vector<Case> cases = {
      {"existing folder", dir.path(), std::nullopt},
      {"missing folder", dir.path() / "nowhere", std::errc::no_such_file_or_directory},
      {"a file", dir.path() / "a-file", std::errc::not_a_directory},
      {"empty path", fs::path(), std::errc::no_such_file_or_directory},
  };
  // Root can enter any folder, so the closed folder only counts for an ordinary user.
  if (::geteuid() != 0) {
    // Read permission alone allows listing a folder but not entering it, which needs the search
    // (execute) bit.
    fs::permissions(dir.path() / "closed", fs::perms::owner_read);
    cases.push_back({"folder without search permission", dir.path() / "closed",
                     std::errc::permission_denied});
  }
  for (const Case& c : cases) {
    // A successful row creates the marker, so it is removed before each run; otherwise the failing
    // rows that follow would find it and wrongly look as if they had started.
    fs::remove(marker);
    RunOptions options;
    options.required_folder = c.folder;
    auto out = proc_.run_with("/bin/sh", {"-c", "touch '" + marker.string() + "'"},
                              std::nullopt, options);
    if (!c.expected) {
      ASSERT_TRUE(out.has_value()) << c.name << ": " << out.error().message();
      EXPECT_TRUE(fs::exists(marker)) << c.name;
      continue;
    }
    ASSERT_FALSE(out.has_value()) << c.name;
    EXPECT_EQ(out.error(), os_error(*c.expected)) << c.name;
    EXPECT_FALSE(fs::exists(marker)) << c.name;
  }
  fs::permissions(dir.path() / "closed", fs::perms::owner_all);
}

TEST_F(ProcessTest, ProgramIsLookedUpInTheChildsPath) {
  TempDir dir;
  write_file(dir.path() / "bin" / "tolvane-probe", "#!/bin/sh\nprintf found\n",
             fs::perms::owner_all);
  struct Case {
    const char* name;
    std::optional<std::string> base_path;
    std::optional<fs::path> cwd;
    bool found;
  };
  // The script lies in a temporary folder named only by base_path, so the last row, which has the
  // app's PATH alone, must not find it. In the relative row, "bin" matches only when joined to the
  // child's working folder, not to the app's.
  const Case cases[] = {
      {"absolute_entry", (dir.path() / "bin").string(), std::nullopt, true},
      {"after_missing_entries", "/nonexistent:" + (dir.path() / "bin").string(),
       std::nullopt, true},
      {"relative_entry_against_working_folder", "bin", dir.path(), true},
      {"not_in_path", "/nonexistent", std::nullopt, false},
      {"app_path_only", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SystemProcess p(c.base_path);
    auto out = p.run("tolvane-probe", {}, c.cwd);
    if (c.found) {
      ASSERT_TRUE(out.has_value()) << c.name << ": " << out.error().message();
      EXPECT_EQ(out->stdout_text, "found") << c.name;
    } else {
      ASSERT_FALSE(out.has_value()) << c.name;
      EXPECT_EQ(out.error(), os_error(std::errc::no_such_file_or_directory))
          << c.name;
    }
  }
}

TEST_F(ProcessTest, ChildStartsWithDefaultSigpipeAndEmptyMask) {
  // The app ignores SIGPIPE (SetUp); block another signal in this thread as well.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  // A blocked mask is inherited through fork and exec, so without a reset in the runner the child
  // would start with SIGUSR1 blocked.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);

  // Ignored signals stay ignored across exec, and a shell cannot undo that for itself. If the
  // app's setting leaked through, the kill would have no effect and the script would go on to exit
  // with 3 instead of dying with -1.
  auto killed = sh(proc_, "kill -PIPE $$; exit 3");
  ASSERT_TRUE(killed.has_value()) << killed.error().message();
  EXPECT_EQ(killed->code, -1);

  // grep is started directly, so /proc/self is the runner's own child and no shell in between can
  // alter the masks.
  auto status = proc_.run("grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"}, std::nullopt);
  ASSERT_TRUE(status.has_value()) << status.error().message();
  // Signal n is bit n-1 in these masks: SIGPIPE is 13 on Linux, so its bit is 0x1000.
  const unsigned long long pipe_bit = 1ULL << (SIGPIPE - 1);
  const unsigned long long usr1_bit = 1ULL << (SIGUSR1 - 1);
  // Starting with all bits set makes the checks below fail if a line is missing from the output.
  unsigned long long blocked = ~0ULL, ignored = ~0ULL;
  std::istringstream lines(status->stdout_text);
  for (std::string line; std::getline(lines, line);) {
    // The text after the colon is a tab and a hexadecimal mask; stoull skips the white space and
    // reads it in base 16.
    unsigned long long v = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    (line.rfind("SigBlk", 0) == 0 ? blocked : ignored) = v;
  }
  EXPECT_EQ(blocked & usr1_bit, 0u);
  EXPECT_EQ(blocked, 0u);
  // Only the SIGPIPE bit is tested here, so another signal that is ignored in the child does not
  // fail the test.
  EXPECT_EQ(ignored & pipe_bit, 0u);

  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

TEST_F(ProcessTest, ChildInheritsNoStrayDescriptors) {
  // A descriptor opened elsewhere without close-on-exec must not reach the child.
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  // A descriptor made by dup2 has close-on-exec off, so it would survive exec unless the runner
  // closes it. The fixed number lets the script look for exactly this one.
  ASSERT_EQ(::dup2(fd, 57), 57);
  auto out = sh(proc_, "if [ -e /dev/fd/57 ]; then printf leaked; fi");
  ::close(57);
  ::close(fd);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->stdout_text, "");
}

/// Seconds since `start`.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// True when the process `pid` is gone or only waits to be reaped.
bool ended(const std::string& pid) {
  // The file starts with the pid, the command name in parentheses and the state. For a vanished
  // process it cannot be opened, the reads fail and the answer is true. The name must hold no
  // space, or the wrong word would be taken for the state; the processes asked about here are
  // "sleep".
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string skip, state;
  return !(stat >> skip >> skip >> state) || state == "Z";
}

TEST_F(ProcessTest, ChildExitEndsTheCallThoughABackgroundChildHoldsThePipes) {
  // Each script leaves a sleeper behind holding its outputs (and its input); the call ends
  // with the child, not with the sleeper.
  const struct {
    const char* name;
    const char* script;
    // The last row's 1 MiB is more than a pipe holds by default, so input is still pending when
    // the child exits. The sleeper keeps the read end open, so there is no EPIPE and the run
    // succeeds, unlike in the broken_pipe test. The script copies stdin to descriptor 3 first
    // because a shell without job control gives background commands /dev/null as stdin.
    std::optional<std::string> input;
    ProcessOutput expected;
  } cases[] = {
      {"outputs held", "printf out; printf err >&2; sleep 4 & exit 3", std::nullopt,
       {"out", "err", 3}},
      {"input read, then held", "read -r line; printf '%s' \"$line\"; sleep 4 & exit 0",
       std::string("fed\n"), {"fed", "", 0}},
      {"input left unread and held", "exec 3<&0; sleep 4 <&3 & printf gone", std::string(1 << 20, 'x'),
       {"gone", "", 0}},
  };
  for (const auto& c : cases) {
    RunOptions options;
    if (c.input) options.input = *c.input;
    const auto start = std::chrono::steady_clock::now();
    auto out = proc_.run_with("/bin/sh", {"-c", c.script}, std::nullopt, options);
    // The sleeper lives 4 s and the default drain lasts 250 ms, so 2.5 s separates the two with
    // room for a slow machine.
    EXPECT_LT(seconds_since(start), 2.5) << c.name;
    ASSERT_TRUE(out.has_value()) << c.name << ": " << out.error().message();
    EXPECT_EQ(*out, c.expected) << c.name;
  }
  // A background writer that never stops: its lines until the drain ends are kept, and then
  // it is left to a closed pipe.
  const auto start = std::chrono::steady_clock::now();
  auto out = sh(proc_, "(while :; do echo x; sleep 0.01; done) & printf 'y\n'");
  EXPECT_LT(seconds_since(start), 2.5);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->code, 0);
  // How the loop's lines and the child's "y" interleave is not fixed, nor is the number of x
  // lines, so the test checks that "y" is there and that nothing but these characters arrived.
  EXPECT_TRUE(out->stdout_text.find("y\n") != std::string::npos) << out->stdout_text;
  EXPECT_EQ(out->stdout_text.find_first_not_of("xy\n"), std::string::npos) << out->stdout_text;
}

TEST_F(ProcessTest, WhatThePipesHoldWhenTheDrainEndsIsKept) {
  // The child stops this process (the reader), fills a pipe larger than one read, leaves a
  // holder of its outputs that resumes the reader later, and exits: the reader wakes to a
  // full pipe with the drain already over.
  const std::string script = R"(
    fcntl(STDOUT, 1031, 1 << 20) or die "pipe size: $!";
    my $app = getppid();
    kill 'STOP', $app;
    syswrite(STDOUT, 'x' x (1 << 20)) == (1 << 20) or die "write: $!";
    if (fork() == 0) { select(undef, undef, undef, 0.3); kill 'CONT', $app; sleep 3; exit 0; }
    exit 0;
  )";
  RunOptions options;
  // Without any drain time, the full megabyte can only come from the last read of what the pipe
  // already holds. The forked process keeps the pipe open for 3 s more, so no end-of-file marks
  // where to stop.
  options.drain_after_exit = std::chrono::milliseconds(0);
  auto out = proc_.run_with("perl", {"-e", script}, std::nullopt, options);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->code, 0) << out->stderr_text;
  EXPECT_EQ(out->stdout_text.size(), size_t{1} << 20);
}

TEST_F(ProcessTest, TimeLimitHoldsAChildThatClosedItsOutputs) {
  RunOptions options;
  options.time_limit = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  // Closing both outputs gives the reader end-of-file while the child still has 5 s to sleep. The
  // limit must therefore also cover the wait for the exit, not just the reading.
  auto out = proc_.run_with("/bin/sh", {"-c", "printf early; exec >&- 2>&-; sleep 5"}, std::nullopt, options);
  EXPECT_LT(seconds_since(start), 2.5);
  ASSERT_FALSE(out.has_value()) << out->stdout_text;
  EXPECT_EQ(out.error(), os_error(std::errc::timed_out));
  // Without a limit, such a child is waited for and its early output kept.
  auto waited = sh(proc_, "printf early; exec >&- 2>&-; sleep 0.2; exit 6");
  ASSERT_TRUE(waited.has_value()) << waited.error().message();
  EXPECT_EQ(*waited, (ProcessOutput{"early", "", 6}));
}

TEST_F(ProcessTest, TimeLimitStopsAChildThatRunsOn) {
  TempDir dir;
  // The sleeper's pid goes through a file because a run that times out returns no output. "wait"
  // keeps the shell alive, so that the limit is what ends it.
  const std::string script = "sleep 30 & echo $! > " + (dir.path() / "sleeper").string() +
                             "; printf started; wait";
  for (bool new_session : {false, true}) {
    RunOptions options;
    options.new_session = new_session;
    options.time_limit = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    auto out = proc_.run_with("/bin/sh", {"-c", script}, std::nullopt, options);
    EXPECT_LT(seconds_since(start), 2.5) << new_session;
    ASSERT_FALSE(out.has_value()) << new_session << ": " << out->stdout_text;
    EXPECT_EQ(out.error(), os_error(std::errc::timed_out));
    const std::string sleeper = tolvane_tests::read_text(dir.path() / "sleeper");
    const std::string pid = sleeper.substr(0, sleeper.find('\n'));
    // A session leader's whole group goes; otherwise only the child itself.
    for (int i = 0; i < 50 && new_session && !ended(pid); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The killed sleeper may take a moment to disappear, so the loop above looks up to 50 times,
    // 20 ms apart, about 1 s in all. Without a new session it must still be running.
    EXPECT_EQ(ended(pid), new_session) << pid;
    // Left alone on purpose by the runner in this pass, so the test ends it rather than leaving it
    // for the rest of its 30 s.
    if (!new_session) ::kill(std::stoi(pid), SIGKILL);
  }
  // A child that keeps writing is stopped all the same.
  RunOptions chatty;
  chatty.time_limit = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  // Output arrives about every 10 ms, so a limit that started again with each piece would never be
  // reached; it has to count from the start of the run.
  auto stopped = proc_.run_with("/bin/sh", {"-c", "while :; do echo x; sleep 0.01; done"}, std::nullopt, chatty);
  EXPECT_LT(seconds_since(start), 2.5);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), os_error(std::errc::timed_out));
  // A child that ends in time is not touched.
  RunOptions options;
  options.time_limit = std::chrono::seconds(20);
  auto out = proc_.run_with("/bin/sh", {"-c", "printf ok; exit 4"}, std::nullopt, options);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(*out, (ProcessOutput{"ok", "", 4}));
}

TEST_F(ProcessTest, StopSignalStopsTheChildAndItsGroup) {
  TempDir dir;
  // The pid is written before anything goes to stderr, so the file is complete by the time the
  // test reacts to the text and stops the run.
  const std::string script = "sleep 30 & echo $! > " + (dir.path() / "sleeper").string() +
                             "; printf 'step 1\\r' >&2; wait";
  StopSignal stop;
  std::mutex mu;
  std::string streamed;
  RunOptions options;
  options.new_session = true;
  options.stop = &stop;
  // Standard error arrives while the child runs; the signal comes from another thread.
  options.on_stderr = [&](std::string_view piece) {
    std::lock_guard lock(mu);
    streamed += piece;
    // Searches the text gathered so far, since a piece may be cut anywhere. "\r" is the last byte
    // the script prints, so the whole of "step 1\r" has arrived before the stop is requested, as
    // the comparison below expects.
    if (streamed.find('\r') != std::string::npos) std::thread([&stop] { stop.stop(); }).detach();
  };
  const auto start = std::chrono::steady_clock::now();
  auto out = proc_.run_with("/bin/sh", {"-c", script}, std::nullopt, options);
  EXPECT_LT(seconds_since(start), 2.5);
  ASSERT_FALSE(out.has_value()) << out->stderr_text;
  EXPECT_EQ(out.error(), os_error(std::errc::operation_canceled));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(streamed, "step 1\r");
  }
  const std::string sleeper = tolvane_tests::read_text(dir.path() / "sleeper");
  const std::string pid = sleeper.substr(0, sleeper.find('\n'));
  for (int i = 0; i < 50 && !ended(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(ended(pid)) << pid;
  // A signal given before the start stops the next child at once.
  auto again = proc_.run_with("/bin/sh", {"-c", "sleep 30"}, std::nullopt, options);
  // The options still point to the stopped signal, and StopSignal has no way to be reset, so a run
  // that should go through needs a new one.
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), os_error(std::errc::operation_canceled));
  // Unstopped, the run ends as the child does and keeps the whole standard error.
  StopSignal idle;
  RunOptions quiet;
  // RunOptions holds a plain pointer and does not own the signal, so the signal has to outlive the
  // run.
  quiet.stop = &idle;
  auto ok = proc_.run_with("/bin/sh", {"-c", "printf a >&2; printf b"}, std::nullopt, quiet);
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(*ok, (ProcessOutput{"b", "a", 0}));
}

TEST_F(ProcessTest, ServesManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  // Sized before the threads start, so no element moves while they run. Each thread writes its own
  // element, and the joins come before the reads, so no lock is needed.
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // The number after the script becomes $0, so thread 3 must get "3-" followed by 100000 times
      // "d". Mixed-up pipes would show as another thread's digit or letter. If one child inherited
      // the write end of another's stdin, that other cat would not see end-of-file when its input
      // was done.
      auto out = proc_.run_with_stdin("/bin/sh", {"-c", "printf '%s-' \"$0\"; cat", std::to_string(i)},
                                      std::nullopt, std::string(100000, 'a' + i));
      results[i] = out ? out->stdout_text : "error: " + out.error().message();
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(results[i] == std::to_string(i) + "-" + std::string(100000, 'a' + i))
        << "thread " << i << ": " << results[i].substr(0, 60);
  }
}

}  // namespace
}  // namespace tolvane_lib::process
