#include "ai/chat_threads.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tolvane_lib::chat_threads {
namespace {

namespace fs = std::filesystem;

std::string message(const AppError& error) {
  if (const auto* u = error.as<AppError::Unexpected>()) return u->message;
  if (const auto* io = error.as<AppError::Io>()) return io->path + ": " + io->message;
  return "<other>";
}

mode_t mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

/// Sets the file-creation mask for the test's duration.
struct ScopedUmask {
  explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old); }
  mode_t old;
};

class ChatThreadsTest : public ::testing::Test {
 protected:
  tolvane_tests::TempDir temp_;
  fs::path data_ = temp_.path() / "data" / "io.brindlecot.tolvane";
};

TEST_F(ChatThreadsTest, FileNameIsTheKeysDigest) {
  EXPECT_EQ(thread_file_name("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.json");
  EXPECT_NE(thread_file_name("/repo::main::web"), thread_file_name(" /repo::main::web"));
  EXPECT_EQ(thread_path(data_, "abc"), data_ / "ai-chat" / thread_file_name("abc"));
}

TEST_F(ChatThreadsTest, RoundTripIsByteExact) {
  const std::string contents =
      "{\"updatedAt\":\"2024-05-01T12:34:56.789Z\",  \"messages\":[{\"text\":\"caf\xc3\xa9 \xf0\x9f\x8e\x89\"}]}\n";
  EXPECT_EQ(*read_thread(data_, "k"), std::nullopt);
  ASSERT_TRUE(write_thread(data_, "k", contents));
  EXPECT_EQ(*read_thread(data_, "k"), contents);
  ASSERT_TRUE(write_thread(data_, "k", "[]"));
  EXPECT_EQ(*read_thread(data_, "k"), "[]");
  EXPECT_EQ(*read_thread(data_, " k"), std::nullopt) << "keys differing in spaces are different threads";
  EXPECT_FALSE(fs::exists(fs::path(thread_path(data_, "k")) += ".tmp"));
}

TEST_F(ChatThreadsTest, BlankScopeKeysAreRefusedByAll) {
  for (const std::string key : {"", "   ", "\t\n"}) {
    EXPECT_EQ(message(read_thread(data_, key).error()), "chat thread scope key is empty");
    EXPECT_EQ(message(write_thread(data_, key, "[]").error()), "chat thread scope key is empty");
    EXPECT_EQ(message(delete_thread(data_, key).error()), "chat thread scope key is empty");
  }
  EXPECT_FALSE(fs::exists(data_ / "ai-chat"));
}

TEST_F(ChatThreadsTest, InvalidOrOversizedContentsLeaveTheOldThread) {
  ASSERT_TRUE(write_thread(data_, "k", "{\"a\":1}"));
  auto bad = write_thread(data_, "k", "{");
  ASSERT_FALSE(bad);
  EXPECT_EQ(message(bad.error()).rfind("chat thread is not valid JSON: ", 0), 0u);
  EXPECT_NE(message(bad.error()).find("line 1, column 2"), std::string::npos) << message(bad.error());
  auto big = write_thread(data_, "k", "\"" + std::string(kMaxThreadBytes, 'x') + "\"");
  ASSERT_FALSE(big);
  EXPECT_EQ(message(big.error()), "chat thread is too large");
  EXPECT_EQ(*read_thread(data_, "k"), "{\"a\":1}");

  // A file grown too large behind the app's back is refused on reading as well.
  tolvane_tests::write_text(thread_path(data_, "k"), std::string(kMaxThreadBytes + 1, ' '));
  EXPECT_EQ(message(read_thread(data_, "k").error()), "chat thread is too large");
}

TEST_F(ChatThreadsTest, PrivateModesWhateverTheMask) {
  ScopedUmask open_mask(0);
  ASSERT_TRUE(write_thread(data_, "k", "[]"));
  EXPECT_EQ(mode_of(data_ / "ai-chat"), 0700u);
  EXPECT_EQ(mode_of(thread_path(data_, "k")), 0600u);
  // A left-over temporary file with loose bits is tightened before it is written.
  fs::path temporary = thread_path(data_, "j");
  temporary += ".tmp";
  tolvane_tests::write_text(temporary, "old");
  fs::permissions(temporary, fs::perms::all);
  ASSERT_TRUE(write_thread(data_, "j", "{}"));
  EXPECT_EQ(mode_of(thread_path(data_, "j")), 0600u);
}

TEST_F(ChatThreadsTest, DeleteTwiceAndFailures) {
  ASSERT_TRUE(write_thread(data_, "k", "[]"));
  ASSERT_TRUE(delete_thread(data_, "k"));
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
  fs::path temporary = thread_path(data_, "d");
  temporary += ".tmp";
  EXPECT_FALSE(fs::exists(temporary)) << "the temporary file is removed after a failed rename";
  auto del = delete_thread(data_, "d");
  ASSERT_FALSE(del);
  EXPECT_NE(message(del.error()).find(": delete chat thread: "), std::string::npos);

  // A file where the folder should be.
  tolvane_tests::TempDir other;
  tolvane_tests::write_text(other.path() / "ai-chat", "x");
  auto blocked = write_thread(other.path(), "k", "[]");
  ASSERT_FALSE(blocked);
  EXPECT_NE(message(blocked.error()).find("ai-chat: create dir: "), std::string::npos) << message(blocked.error());
}

TEST_F(ChatThreadsTest, InvalidUtf8OnDiskIsAnIoError) {
  tolvane_tests::write_text(thread_path(data_, "k"), "\"\xff\"");
  auto r = read_thread(data_, "k");
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().as<AppError::Io>(), nullptr);
  EXPECT_EQ(r.error().as<AppError::Io>()->path, thread_path(data_, "k").string());
}

}  // namespace
}  // namespace tolvane_lib::chat_threads
