/*
 * Exercises thread storage against real files in a temporary folder: names, exact contents, moves,
 * deletions, permissions and failures. Most checks call the storage functions directly and then
 * look at the folder itself, since a left-over temporary or key file would not show in a return
 * value. Failures are provoked through the system, with a file size limit, a folder in a file's
 * place or a stray byte. The process-wide settings this needs are held by scope objects that put
 * the old values back.
 */
#include "ai/chat_threads.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tolvane_lib::chat_threads {
namespace {

namespace fs = std::filesystem;

// An I/O error becomes "path: message", so one string comparison covers both which file failed and
// at which step.
std::string message(const AppError& error) {
  if (const auto* u = error.as<AppError::Unexpected>()) return u->message;
  if (const auto* io = error.as<AppError::Io>()) return io->path + ": " + io->message;
  return "<other>";
}

mode_t mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  // The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
  // bits.
  return st.st_mode & 07777;
}

/// The names in `folder`.
std::set<std::string> entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

/// The names in the thread folder that the writer gives its temporary files for `key`.
std::set<std::string> temporaries(const fs::path& data, const std::string& key) {
  const std::string prefix = "." + thread_file_name(key) + ".tmp-";
  std::set<std::string> found;
  for (const std::string& name : entries(data / "ai-chat")) {
    if (name.rfind(prefix, 0) == 0) found.insert(name);
  }
  return found;
}

/// Caps the size of any file this process writes, for the test's duration; a write past it
/// fails with EFBIG instead of raising SIGXFSZ.
struct ScopedFileSizeLimit {
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old);
    // The signal's default action would end the process, so it is ignored before the limit takes
    // effect.
    old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit capped = old;
    // Only the soft limit is lowered. The hard limit stays, which is what allows the destructor to
    // raise the soft one again.
    capped.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &capped);
  }
  // The limit is lifted before the old handler returns, so there is no moment with the cap in
  // force and the signal active.
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
  }
  struct rlimit old{};
  void (*old_handler)(int) = nullptr;
};

/// Sets the file-creation mask for the test's duration.
struct ScopedUmask {
  // umask returns the mask it replaces, so setting the new one and saving the old one is a single
  // call.
  explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old); }
  mode_t old;
};

/// A thread's file and the file beside it that keeps its scope key.
std::set<std::string> thread_files(const std::string& key) {
  const std::string name = thread_file_name(key);
  // Cuts the five characters of ".json" and adds ".scope", spelling the key file's name out
  // independently of the code under test.
  return {name, name.substr(0, name.size() - std::string(".json").size()) + ".scope"};
}

class ChatThreadsTest : public ::testing::Test {
 protected:
  // Must stay ahead of `data_`, which is initialised from it. The folders below the temporary one
  // are not created here, so write_thread has to make them.
  tolvane_tests::TempDir temp_;
  fs::path data_ = temp_.path() / "data" / "io.brindlecot.tolvane";
};

TEST_F(ChatThreadsTest, FileNameIsTheKeysDigest) {
  // The well-known SHA-256 test value for "abc".
  EXPECT_EQ(thread_file_name("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.json");
  EXPECT_NE(thread_file_name("/repo::main::web"), thread_file_name(" /repo::main::web"));
  EXPECT_EQ(thread_path(data_, "abc"), data_ / "ai-chat" / thread_file_name("abc"));
}

TEST_F(ChatThreadsTest, RoundTripIsByteExact) {
  // The double space, the final newline and the multi-byte characters would show whether the text
  // had been parsed and written out again: a fresh dump would lose the spacing.
  const std::string contents =
      "{\"updatedAt\":\"2024-05-01T12:34:56.789Z\",  \"messages\":[{\"text\":\"caf\xc3\xa9 \xf0\x9f\x8e\x89\"}]}\n";
  EXPECT_EQ(*read_thread(data_, "k"), std::nullopt);
  ASSERT_TRUE(write_thread(data_, "k", contents));
  EXPECT_EQ(*read_thread(data_, "k"), contents);
  // The second text is much shorter, so any remainder of the first would be seen.
  ASSERT_TRUE(write_thread(data_, "k", "[]"));
  EXPECT_EQ(*read_thread(data_, "k"), "[]");
  EXPECT_EQ(*read_thread(data_, " k"), std::nullopt) << "keys differing in spaces are different threads";
  EXPECT_EQ(entries(data_ / "ai-chat"), thread_files("k")) << "no temporary file stays behind";
}

TEST_F(ChatThreadsTest, MovesFollowARenameAndTwoScopesCanSwap) {
  ASSERT_TRUE(write_thread(data_, "/r::main::web", "[\"web\"]"));
  ASSERT_TRUE(write_thread(data_, "/r::main::api", "[\"api\"]"));
  ASSERT_TRUE(write_thread(data_, "/r::dev::web", "[\"dev web\"]"));
  ASSERT_TRUE(write_thread(data_, "/r::main::site", "[\"old site\"]"));
  // The first two pairs swap threads, the third is a plain move, and the fourth has no thread and
  // must be skipped without an error.
  ASSERT_TRUE(move_threads(data_, {{"/r::main::web", "/r::main::api"},
                                   {"/r::main::api", "/r::main::web"},
                                   {"/r::dev::web", "/r::dev::site"},
                                   {"/r::gone::web", "/r::gone::site"}}));
  EXPECT_EQ(*read_thread(data_, "/r::main::web"), "[\"api\"]");
  EXPECT_EQ(*read_thread(data_, "/r::main::api"), "[\"web\"]");
  EXPECT_EQ(*read_thread(data_, "/r::dev::site"), "[\"dev web\"]");
  EXPECT_EQ(*read_thread(data_, "/r::dev::web"), std::nullopt);
  // This key differs from the third pair's target only in its middle part, so it must keep its own
  // thread.
  EXPECT_EQ(*read_thread(data_, "/r::main::site"), "[\"old site\"]");
  // Four threads with two files each make 8; a forgotten ".moving" file or old key file would
  // raise the number.
  EXPECT_EQ(entries(data_ / "ai-chat").size(), 8u) << "four threads and their scope keys, nothing left aside";
  // The scope keys kept beside the threads moved with them.
  ASSERT_TRUE(delete_repo_threads(data_, "/r"));
  // The repository delete finds threads by their stored keys alone, so an empty folder shows that
  // every key file was in place after the move.
  EXPECT_TRUE(entries(data_ / "ai-chat").empty());
}

TEST_F(ChatThreadsTest, BlankScopeKeysAreRefusedByAll) {
  for (const std::string key : {"", "   ", "\t\n"}) {
    EXPECT_EQ(message(read_thread(data_, key).error()), "chat thread scope key is empty");
    EXPECT_EQ(message(write_thread(data_, key, "[]").error()), "chat thread scope key is empty");
    EXPECT_EQ(message(delete_thread(data_, key).error()), "chat thread scope key is empty");
  }
  // The key is checked before any folder is made, so refused writes leave no trace.
  EXPECT_FALSE(fs::exists(data_ / "ai-chat"));
}

TEST_F(ChatThreadsTest, InvalidOrOversizedContentsLeaveTheOldThread) {
  ASSERT_TRUE(write_thread(data_, "k", "{\"a\":1}"));
  auto bad = write_thread(data_, "k", "{");
  ASSERT_FALSE(bad);
  EXPECT_EQ(message(bad.error()).rfind("chat thread is not valid JSON: ", 0), 0u);
  // The text ends after its first character, so the parser reports the position behind it, column
  // 2.
  EXPECT_NE(message(bad.error()).find("line 1, column 2"), std::string::npos) << message(bad.error());
  // 8388608 letters and two quotes make 8388610 bytes, two over the limit. The text is valid JSON,
  // so size alone is the reason for refusal.
  auto big = write_thread(data_, "k", "\"" + std::string(kMaxThreadBytes, 'x') + "\"");
  ASSERT_FALSE(big);
  EXPECT_EQ(message(big.error()), "chat thread is too large");
  EXPECT_EQ(*read_thread(data_, "k"), "{\"a\":1}");

  // A file grown too large behind the app's back is refused on reading as well.
  tolvane_tests::write_text(thread_path(data_, "k"), std::string(kMaxThreadBytes + 1, ' '));
  EXPECT_EQ(message(read_thread(data_, "k").error()), "chat thread is too large");
}

TEST_F(ChatThreadsTest, PrivateModesWhateverTheMask) {
  // With an empty mask the system removes no bits, so the modes seen below are the ones the code
  // asked for.
  ScopedUmask open_mask(0);
  ASSERT_TRUE(write_thread(data_, "k", "[]"));
  EXPECT_EQ(mode_of(data_ / "ai-chat"), 0700u);
  EXPECT_EQ(mode_of(thread_path(data_, "k")), 0600u);
  // Left-over temporary files with loose bits under the names this process would pick next
  // (an earlier run with the same process id): none is written through or renamed into place.
  std::set<std::string> strays;
  // Follows the writer's naming pattern of process id and counter, and takes the numbers 0 to 49.
  for (int n = 0; n < 50; ++n) {
    std::string name = "." + thread_file_name("j") + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(n);
    tolvane_tests::write_text(data_ / "ai-chat" / name, "old");
    fs::permissions(data_ / "ai-chat" / name, fs::perms::all);
    strays.insert(name);
  }
  ASSERT_TRUE(write_thread(data_, "j", "{}"));
  EXPECT_EQ(tolvane_tests::read_text(thread_path(data_, "j")), "{}");
  EXPECT_EQ(mode_of(thread_path(data_, "j")), 0600u);
  // Equality checks two things: the write left no temporary of its own, and it used up none of the
  // planted ones.
  EXPECT_EQ(temporaries(data_, "j"), strays);
  for (const std::string& name : strays) EXPECT_EQ(tolvane_tests::read_text(data_ / "ai-chat" / name), "old");
}

TEST_F(ChatThreadsTest, AWriteThatFailsMidwayKeepsTheOldThreadAndLeavesNoTemporary) {
  ASSERT_TRUE(write_thread(data_, "k", "[1]"));
  // 68 bytes, well over the 8 allowed below, so the write breaks off after the temporary file has
  // been opened.
  const std::string contents = "[\"" + std::string(64, 'x') + "\"]";
  {
    // The temporary file is made, then the disk "fills up" while it is written.
    ScopedFileSizeLimit full(8);
    auto failed = write_thread(data_, "k", contents);
    ASSERT_FALSE(failed);
    // The message must name the thread's own file, not the temporary one.
    EXPECT_EQ(message(failed.error()).rfind(thread_path(data_, "k").string() + ": replace chat thread: ", 0), 0u)
        << message(failed.error());
  }
  EXPECT_EQ(*read_thread(data_, "k"), "[1]");
  // The partly written file must be removed even though the write failed.
  EXPECT_EQ(temporaries(data_, "k"), std::set<std::string>{});
  // Room again: the same write goes through.
  ASSERT_TRUE(write_thread(data_, "k", contents));
  EXPECT_EQ(*read_thread(data_, "k"), contents);
  EXPECT_EQ(entries(data_ / "ai-chat"), thread_files("k"));
}

TEST_F(ChatThreadsTest, ARepositorysThreadsGoTogetherAndNoOtherOnes) {
  const std::vector<std::string> mine = {"/data/repos/acme/app::main::web", "/data/repos/acme/app::fix::docs"};
  // Near misses on both sides: "app-2" goes on after the same letters and "ap" stops short of
  // them. Neither begins with "/data/repos/acme/app::".
  const std::vector<std::string> others = {"/data/repos/acme/app-2::main::web", "/data/repos/acme/ap::main::web"};
  for (const auto& key : mine) ASSERT_TRUE(write_thread(data_, key, "[]"));
  for (const auto& key : others) ASSERT_TRUE(write_thread(data_, key, "[]"));
  ASSERT_TRUE(delete_repo_threads(data_, "/data/repos/acme/app"));
  for (const auto& key : mine) EXPECT_EQ(*read_thread(data_, key), std::nullopt) << key;
  std::set<std::string> left;
  // Both files of each remaining thread are expected, so a key file deleted by mistake would be
  // noticed too.
  for (const auto& key : others) left.merge(thread_files(key));
  EXPECT_EQ(entries(data_ / "ai-chat"), left);
  // A single thread's deletion takes its key file too.
  ASSERT_TRUE(delete_thread(data_, others[0]));
  EXPECT_EQ(entries(data_ / "ai-chat"), thread_files(others[1]));
  // Nothing stored yet, or a blank path.
  tolvane_tests::TempDir empty;
  // The folder to list does not exist here, which counts as having no threads.
  EXPECT_TRUE(delete_repo_threads(empty.path(), "/data/repos/acme/app"));
  EXPECT_FALSE(delete_repo_threads(data_, " "));
}

TEST_F(ChatThreadsTest, DeleteTwiceAndFailures) {
  ASSERT_TRUE(write_thread(data_, "k", "[]"));
  ASSERT_TRUE(delete_thread(data_, "k"));
  // The second call finds neither file and still succeeds.
  ASSERT_TRUE(delete_thread(data_, "k"));
  EXPECT_EQ(*read_thread(data_, "k"), std::nullopt);

  // The thread's name taken by a folder: reading and replacing fail with their own messages.
  fs::create_directories(thread_path(data_, "d"));
  auto read = read_thread(data_, "d");
  ASSERT_FALSE(read);
  EXPECT_NE(message(read.error()).find(": read chat thread: "), std::string::npos) << message(read.error());
  auto write = write_thread(data_, "d", "[]");
  ASSERT_FALSE(write);
  EXPECT_NE(message(write.error()).find(": replace chat thread: "), std::string::npos) << message(write.error());
  EXPECT_EQ(temporaries(data_, "d"), std::set<std::string>{}) << "no temporary file stays behind a failed replace";
  // unlink refuses a folder with an error other than ENOENT, so this is not taken for a thread
  // that is already gone.
  auto del = delete_thread(data_, "d");
  ASSERT_FALSE(del);
  EXPECT_NE(message(del.error()).find(": delete chat thread: "), std::string::npos);

  // A file where the folder should be.
  tolvane_tests::TempDir other;
  tolvane_tests::write_text(other.path() / "ai-chat", "x");
  // mkdir only says that the name exists; it is the later look at the type that turns this into an
  // error.
  auto blocked = write_thread(other.path(), "k", "[]");
  ASSERT_FALSE(blocked);
  EXPECT_NE(message(blocked.error()).find("ai-chat: create dir: "), std::string::npos) << message(blocked.error());
}

TEST_F(ChatThreadsTest, InvalidUtf8OnDiskIsAnIoError) {
  // The byte 0xFF occurs nowhere in valid UTF-8, so the file can be read but its text must be
  // refused.
  tolvane_tests::write_text(thread_path(data_, "k"), "\"\xff\"");
  auto r = read_thread(data_, "k");
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().as<AppError::Io>(), nullptr);
  EXPECT_EQ(r.error().as<AppError::Io>()->path, thread_path(data_, "k").string());
}

}  // namespace
}  // namespace tolvane_lib::chat_threads
