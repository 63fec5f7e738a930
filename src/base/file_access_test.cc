/*
 * Exercises the file operations against real files in temporary folders, comparing contents,
 * modes, folder listings and error texts after each call. Failures are provoked with real
 * obstacles: links, a FIFO, a file size limit and folders that may be entered but not listed.
 * Tests that change process-wide state, such as the umask, a signal handler or a resource limit,
 * put it back before they check results. The permission test does its work in an unprivileged run
 * and reports back through an integer result.
 */
#include "base/file_access.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "base/os_error.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace tolvane_lib::file_access {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::TempDir;
using tolvane_tests::write_text;

// Hidden names are included, so comparing the whole set also reveals a leftover temporary file,
// whose name starts with a dot.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  // lstat gives the mode of the entry itself, so a link put in the file's place would show.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The umask can only be read by setting it, so the first call clears it and the second puts the
// old value back.
mode_t current_umask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

TEST(Replace, CreatesThenReplacesKeepingTheModeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path file = dir.path() / "thread.json";
  ASSERT_TRUE(replace(file, "first", 0600));
  EXPECT_EQ(tolvane_tests::read_text(file), "first");
  // The expected mode takes the umask into account because a new file's mode is applied by the
  // open call.
  EXPECT_EQ(mode_of(file), 0600 & ~current_umask());

  // 0640 differs both from the mode at creation and from the 0644 default of the next call, so it
  // can survive only by being copied from the old file.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(replace(file, "second"));
  EXPECT_EQ(tolvane_tests::read_text(file), "second");
  EXPECT_EQ(mode_of(file), 0640u) << "a replaced file keeps its mode";
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"thread.json"});
}

// Both obstacles are found before a temporary file is made, so the folder must hold exactly the
// same three names afterwards. The link's target must keep its text, which shows that nothing was
// written through the link.
TEST(Replace, RefusesWhatIsNotARegularFileAndLeavesItAlone) {
  TempDir dir;
  write_text(dir.path() / "target.json", "kept");
  fs::create_symlink(dir.path() / "target.json", dir.path() / "link.json");
  fs::create_directory(dir.path() / "folder.json");
  for (const char* name : {"link.json", "folder.json"}) {
    auto written = replace(dir.path() / name, "new");
    ASSERT_FALSE(written) << name;
    EXPECT_EQ(written.error().kind, Failure::Kind::NotRegular) << name;
    EXPECT_EQ(written.error().message(), "not a regular file") << name;
  }
  EXPECT_EQ(tolvane_tests::read_text(dir.path() / "target.json"), "kept");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.json"));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"folder.json", "link.json", "target.json"}));
}

TEST(Replace, AFailedWriteRemovesTheTemporaryFileAndKeepsTheOldOne) {
  TempDir dir;
  const fs::path file = dir.path() / "settings.json";
  write_text(file, "old");
  // A file size limit makes the write itself fail (EFBIG) once the temporary file exists.
  struct sigaction ignore {}, previous {};
  // Going over the size limit raises SIGXFSZ, which would end the process by default. With it
  // ignored, write returns EFBIG instead.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit tiny = saved;
  // Only the soft limit is lowered, so the process may raise it again. Of the 24 bytes, the first
  // write can store 4 and the next one fails, which also takes write_all through a partial write.
  tiny.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  auto written = replace(file, "far more than four bytes");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);

  ASSERT_FALSE(written);
  // Both limit and handler are restored by now, since the checks and gtest's own output may need
  // to write files.
  EXPECT_EQ(written.error().message(), os_error_text(EFBIG));
  EXPECT_EQ(tolvane_tests::read_text(file), "old");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"settings.json"});
}

// Walks down two levels by descriptor and replaces a file there, then tries a link to the same
// folder. The link is refused as a component and with follow_link off, but accepted by the default
// open_folder.
TEST(Replace, WorksRelativeToAnOpenFolderWalkedWithoutLinks) {
  TempDir dir;
  fs::create_directories(dir.path() / "locales" / "en");
  fs::create_symlink(dir.path() / "locales", dir.path() / "linked");
  auto root = open_folder(dir.path());
  ASSERT_TRUE(root);
  auto locales = open_folder_at(root->get(), "locales");
  ASSERT_TRUE(locales);
  auto en = open_folder_at(locales->get(), "en");
  ASSERT_TRUE(en);
  ASSERT_TRUE(replace_at(en->get(), "common.json", "{}\n"));
  EXPECT_EQ(tolvane_tests::read_text(dir.path() / "locales" / "en" / "common.json"), "{}\n");

  auto through_link = open_folder_at(root->get(), "linked");
  ASSERT_FALSE(through_link);
  // Systems differ in which error they give when O_DIRECTORY and O_NOFOLLOW meet a link, so either
  // one passes.
  EXPECT_TRUE(through_link.error().error == ENOTDIR || through_link.error().error == ELOOP)
      << through_link.error().message();
  EXPECT_FALSE(open_folder(dir.path() / "linked", /*follow_link=*/false));
  EXPECT_TRUE(open_folder(dir.path() / "linked"));
}

TEST(CreateNew, FailsWhenAnythingIsThere) {
  TempDir dir;
  ASSERT_TRUE(create_new(dir.path() / "a.json", "one"));
  EXPECT_EQ(tolvane_tests::read_text(dir.path() / "a.json"), "one");
  // The link's target does not exist. An open that followed it would create "missing", which the
  // last check rules out.
  fs::create_symlink(dir.path() / "missing", dir.path() / "dangling.json");
  for (const char* name : {"a.json", "dangling.json"}) {
    auto again = create_new(dir.path() / name, "two");
    ASSERT_FALSE(again) << name;
    EXPECT_EQ(again.error().error, EEXIST) << name;
  }
  EXPECT_EQ(tolvane_tests::read_text(dir.path() / "a.json"), "one");
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(ListFolder, GivesEachEntrysOwnTypeAndSkipsNamesThatAreNotUtf8) {
  TempDir dir;
  write_text(dir.path() / "file.json", "{}");
  fs::create_directory(dir.path() / "folder");
  fs::create_symlink(dir.path() / "folder", dir.path() / "link");
  // The byte 0xff cannot occur in UTF-8, so this entry must be absent from the list while the
  // others remain.
  write_text(dir.path() / std::string("bad\xff"), "x");
  auto listed = list_folder(dir.path());
  ASSERT_TRUE(listed);
  // The listing comes in the system's order, which is not fixed, so it is sorted before comparing.
  std::sort(listed->begin(), listed->end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  EXPECT_EQ(*listed, (std::vector<FolderEntry>{{"file.json", FolderEntry::Type::File},
                                               {"folder", FolderEntry::Type::Folder},
                                               {"link", FolderEntry::Type::Other}}));

  auto missing = list_folder(dir.path() / "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), os_error_text(ENOENT));
}

TEST(ReadText, RefusesLinksSpecialFilesLargeFilesAndInvalidUtf8) {
  TempDir dir;
  // This text is exactly 10 bytes long, as the accented letter takes two. Read with a cap of 10,
  // it shows that the limit itself is allowed; the 11 bytes of big.json are one too many.
  write_text(dir.path() / "ok.json", "{\"a\":\"\xc3\xa9\"}");
  write_text(dir.path() / "big.json", std::string(11, 'x'));
  write_text(dir.path() / "latin1.json", "\xe9");
  fs::create_symlink(dir.path() / "ok.json", dir.path() / "link.json");
  // Nobody opens the other end of the FIFO, so a blocking open would hang the test here rather
  // than fail it.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.json").c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder.json");

  auto ok = read_text(dir.path() / "ok.json", 10);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "{\"a\":\"\xc3\xa9\"}");
  struct Case {
    const char* name;
    std::string message;
  };
  const Case cases[] = {
      {"big.json", "file is larger than 10 bytes"},
      {"latin1.json", "stream did not contain valid UTF-8"},
      {"link.json", os_error_text(ELOOP)},
      {"fifo.json", "not a regular file"},
      {"folder.json", os_error_text(EISDIR)},
      {"missing.json", os_error_text(ENOENT)},
  };
  for (const Case& c : cases) {
    auto read = read_text(dir.path() / c.name, 10);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().message(), c.message) << c.name;
  }
  // The same file that read_text refused is read here, which pins the UTF-8 check to read_text
  // alone.
  auto bytes = read_regular(dir.path() / "latin1.json");
  ASSERT_TRUE(bytes) << "read_regular takes any bytes";
}

TEST(OpenResolvedFolder, OpensWhereLinksInsideLeadAndRefusesTheRest) {
  TempDir dir;
  const fs::path repo = dir.path() / "repo";
  write_text(repo / "real/locales/en/a.json", "{}");
  fs::create_directories(dir.path() / "home");
  // The target is relative and stays in the repository, so the name must open real/locales, as the
  // entry "en" confirms.
  fs::create_symlink("real/locales", repo / "locales");
  // The name "out" lies in the repository but its target is a sibling folder, so the link reaches
  // further than the name does.
  fs::create_symlink("../home", repo / "out");

  auto inside = open_resolved_folder(repo, "locales");
  ASSERT_TRUE(inside);
  auto listed = list_folder(std::move(*inside));
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<FolderEntry>{{"en", FolderEntry::Type::Folder}}));

  auto outside = open_resolved_folder(repo, "out");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind, Failure::Kind::Outside);

  auto missing = open_resolved_folder(repo, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error, ENOENT);

  // An existing file is not a folder: the failure must be ENOTDIR, distinct from the ENOENT of a
  // missing name.
  write_text(repo / "afile", "x");
  auto file = open_resolved_folder(repo, "afile");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().error, ENOTDIR);
}

TEST(FolderInsideRepo, SplitsAndRefusesAbsoluteAndEscapingFolders) {
  struct Case {
    const char* relative;
    bool parents_allowed;
    std::vector<std::string> parts;
    // Null means the call should succeed and `parts` is compared; otherwise this is the full
    // expected message.
    const char* failure;
  };
  // Allowing parents lifts only the ".." rule: "/abs" fails either way, while "../outside" passes
  // with its ".." kept. Backslashes separate too, so "..\x" is caught as an escape. An empty text
  // names the root itself and gives no parts.
  const Case cases[] = {
      {"locales", false, {"locales"}, nullptr},
      {"./apps//web/locales/", false, {"apps", "web", "locales"}, nullptr},
      {"apps\\web", false, {"apps", "web"}, nullptr},
      {"", false, {}, nullptr},
      {"/abs", false, {}, "locales_dir must be a relative path inside the repo"},
      {"/abs", true, {}, "locales_dir must be a relative path inside the repo"},
      {"a/../b", false, {}, "locales_dir must not escape the repo root"},
      {"..\\x", false, {}, "locales_dir must not escape the repo root"},
      {"../outside", true, {"..", "outside"}, nullptr},
  };
  for (const Case& c : cases) {
    auto parts = folder_inside_repo(c.relative, "locales_dir", c.parents_allowed);
    if (c.failure) {
      ASSERT_FALSE(parts) << c.relative;
      EXPECT_EQ(parts.error(), c.failure) << c.relative;
    } else {
      ASSERT_TRUE(parts) << c.relative;
      EXPECT_EQ(*parts, c.parts) << c.relative;
    }
  }
}

TEST(Fd, ClosesOnceWhenMovedAndWritesEverything) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  Fd reader(pipe_fds[0]);
  Fd writer(pipe_fds[1]);
  Fd moved = std::move(writer);
  // A moved-from Fd must be empty, or its destructor would close the descriptor a second time.
  EXPECT_FALSE(writer);
  EXPECT_EQ(write_all(moved.get(), "hello"), 0);
  EXPECT_EQ(moved.close(), 0);
  EXPECT_FALSE(moved);
  char buf[16] = {};
  EXPECT_EQ(::read(reader.get(), buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf), "hello");
  // A read of 0 means end of file, which a pipe reports only when no write end is open; this
  // proves that close() really closed it.
  EXPECT_EQ(::read(reader.get(), buf, sizeof buf), 0) << "the write end is closed";
  EXPECT_EQ(write_all(-1, "x"), EBADF);
}

// A data folder under a shared /home (0711): an ordinary user may enter it but not list it, as `ls`
// of the locales folder shows. Root reads anything, so the reader runs as nobody.
TEST(OpenResolvedFolder, NeedsOnlySearchPermissionAboveTheRepository) {
  tolvane_tests::EnterOnlyTree tree;
  const fs::path file = tree.repo() / "locales" / "en" / "common.json";
  // Checks the setup first: if the unprivileged user cannot reach the file at all, the real check
  // below would fail for the wrong reason.
  ASSERT_EQ(tolvane_tests::run_unprivileged([&] { return ::access(file.c_str(), R_OK) == 0 ? 0 : 1; }), 0)
      << "the temporary folder is out of an ordinary user's reach";
  const int result = tolvane_tests::run_unprivileged([&] {
    auto folder = open_resolved_folder(tree.repo(), "locales");
    // The result doubles as an error number, with 0 for success. A failure without an errno, such
    // as Outside, is turned into 1 so that it cannot pass as success.
    if (!folder) return folder.error().error == 0 ? 1 : folder.error().error;
    auto listed = list_folder(std::move(*folder));
    return listed && listed->size() == 2 ? 0 : 2;
  });
  EXPECT_EQ(result, 0) << "errno " << result;
}

}  // namespace
}  // namespace tolvane_lib::file_access
