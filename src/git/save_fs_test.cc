/*
 * Checks how a save writes its files: the order of its steps, what each failure leaves behind, and
 * which paths or texts make it refuse the whole batch. The bulk of the tests hand
 * write_locale_files_with an in-memory tree, arm one operation to fail where needed, then compare
 * the error, the tree and the log of changes. An empty log is the proof that a refusal came before
 * the first write, and a zero count of open handles that nothing leaked. The last tests run the
 * same function through RealSaveFs in temporary folders, for what memory cannot show: real links,
 * permission bits and exact bytes.
 */
#include "git/save_fs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tolvane_lib::save {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::read_text;
using tolvane_tests::TempDir;
using tolvane_tests::write_text;

/// An in-memory SaveFs that logs each change and can fail the n-th call of one operation.
class MemoryFs : public SaveFs {
 public:
  // One entry of the tree. The defaults describe an empty folder, which is why make_folder and
  // walk can use a plain Node. Nodes are shared so that an open handle keeps its node while the
  // tree renames or drops the entry.
  struct Node {
    EntryKind::Kind kind = EntryKind::folder;
    std::string bytes;
    mode_t mode = 0644;
    std::map<std::string, std::shared_ptr<Node>> children;
  };

  MemoryFs() : root_(std::make_shared<Node>()) {}

  /// Puts a file (and its folders) into the tree.
  void put(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    // The reference is to the slot in the parent's map, so the assignment changes the tree itself.
    // A copy of the pointer would leave the tree as it was.
    auto& node = walk(path, true);
    node = std::make_shared<Node>(Node{EntryKind::regular, bytes, mode, {}});
  }
  // The link records no destination: its kind is all that entry and open_folder look at.
  void put_link(const std::string& path) {
    walk(path, true) = std::make_shared<Node>(Node{EntryKind::link, "", 0777, {}});
  }
  /// The file's bytes, or nullopt when nothing regular is there.
  std::optional<std::string> file(const std::string& path) {
    auto& node = walk(path, false);
    if (!node || node->kind != EntryKind::regular) return std::nullopt;
    return node->bytes;
  }
  const std::shared_ptr<Node>& node_at(const std::string& path) { return walk(path, false); }
  /// Names in the folder at `path` ("" = root).
  std::vector<std::string> names(const std::string& path) {
    // A path that leads nowhere gives an empty list, the same as an empty folder. The map keeps
    // the names sorted.
    auto node = path.empty() ? root_ : walk(path, false);
    std::vector<std::string> out;
    if (node) {
      for (auto& [name, child] : node->children) out.push_back(name);
    }
    return out;
  }

  // Changes in the order they happened. Opening, looking up, reading and closing are not logged,
  // and neither is a call made to fail, even a write that left half its bytes.
  std::vector<std::string> log;
  std::string fail_op;  ///< the operation to fail
  // Counts calls of fail_op alone, and the failure happens once: later calls of the same operation
  // succeed again. remove and remove_folder do not take part, so cleaning up after a failure works
  // here.
  int fail_at = 0;      ///< which call of it fails (1 = first)
  int fail_errno = EIO;

  // The path is ignored, so the tests can pass "/r" without such a folder existing; it matters
  // just for the paths in error messages.
  Expected<Handle, int> open_root(const std::string&) override {
    if (int e = failing("open_root")) return unexpected(e);
    return remember(root_, "");
  }
  Expected<EntryKind, int> entry(Handle dir, const std::string& name) override {
    if (int e = failing("entry")) return unexpected(e);
    auto& children = open_.at(dir).node->children;
    auto it = children.find(name);
    // A missing name is a successful answer of kind missing, not an ENOENT error, so callers must
    // look at the kind.
    if (it == children.end()) return EntryKind{};
    return EntryKind{it->second->kind, it->second->mode};
  }
  Expected<Handle, int> open_folder(Handle dir, const std::string& name) override {
    if (int e = failing("open_folder")) return unexpected(e);
    auto& children = open_.at(dir).node->children;
    auto it = children.find(name);
    if (it == children.end()) return unexpected(ENOENT);
    // The link is tested before the folder check; in the other order it would come back as ENOTDIR
    // and could not be told from a plain file in the way.
    if (it->second->kind == EntryKind::link) return unexpected(ELOOP);
    if (it->second->kind != EntryKind::folder) return unexpected(ENOTDIR);
    return remember(it->second, name);
  }
  int make_folder(Handle dir, const std::string& name) override {
    if (int e = failing("make_folder")) return e;
    auto& children = open_.at(dir).node->children;
    if (children.count(name)) return EEXIST;
    children[name] = std::make_shared<Node>();
    log.push_back("mkdir " + name);
    return 0;
  }
  Expected<std::string, int> read(Handle dir, const std::string& name) override {
    if (int e = failing("read")) return unexpected(e);
    // Both lookups throw when the handle is closed or the name is absent, so a read without a
    // prior check of the entry fails the test loudly.
    return open_.at(dir).node->children.at(name)->bytes;
  }
  Expected<Handle, int> create_new(Handle dir, const std::string& name,
                                   std::optional<mode_t> mode) override {
    if (int e = failing("create_new")) return unexpected(e);
    auto& children = open_.at(dir).node->children;
    // Refusing a taken name mirrors exclusive creation: a temporary file must not overwrite
    // something already there.
    if (children.count(name)) return unexpected(EEXIST);
    auto node = std::make_shared<Node>(Node{EntryKind::regular, "", mode.value_or(0644), {}});
    children[name] = node;
    log.push_back("create " + name);
    return remember(node, name);
  }
  int write_all(Handle file, std::string_view bytes) override {
    // A failing write leaves part of the bytes behind, as a full disk would.
    if (int e = failing("write_all")) {
      // For the text "new" that is 3 / 2 = 1 byte, so the file holds "n". A target written
      // directly would show this torn text, whereas a temporary file keeps it away from the
      // target.
      open_.at(file).node->bytes.append(bytes.substr(0, bytes.size() / 2));
      return e;
    }
    open_.at(file).node->bytes.append(bytes);
    log.push_back("write " + open_.at(file).name);
    return 0;
  }
  int sync(Handle handle) override {
    if (int e = failing("sync")) return e;
    auto& opened = open_.at(handle);
    log.push_back((opened.node->kind == EntryKind::folder ? "sync folder " : "sync file ") +
                  opened.name);
    return 0;
  }
  int rename(Handle dir, const std::string& from, const std::string& to) override {
    if (int e = failing("rename")) return e;
    auto& children = open_.at(dir).node->children;
    // The target's slot takes over the source's node, so the old target node is dropped and its
    // text replaced in one step, mode included.
    children[to] = children.at(from);
    children.erase(from);
    log.push_back("rename " + from + " " + to);
    return 0;
  }
  int remove(Handle dir, const std::string& name) override {
    // Erasing an absent key does nothing, which gives the promised success for a missing file. The
    // log gets its line either way.
    open_.at(dir).node->children.erase(name);
    log.push_back("remove " + name);
    return 0;
  }
  int remove_folder(Handle dir, const std::string& name) override {
    auto& children = open_.at(dir).node->children;
    auto it = children.find(name);
    if (it == children.end()) return ENOENT;
    // Refusing a folder with entries lets a caller try each folder on the way up and stop at the
    // first one still in use.
    if (!it->second->children.empty()) return ENOTEMPTY;
    children.erase(it);
    log.push_back("rmdir " + name);
    return 0;
  }
  void close(Handle handle) override { open_.erase(handle); }

  // Zero after a call means that each handle it opened was closed, on the failure paths too.
  size_t open_handles() const { return open_.size(); }

 private:
  struct Opened {
    std::shared_ptr<Node> node;
    std::string name;
  };

  // Returns the errno to report, or 0 to carry on. With fail_op "sync" and fail_at 2, the first
  // sync (the temporary file) makes calls_ 1 and passes, and the second (the folder) makes it 2
  // and fails.
  int failing(const std::string& op) {
    if (op != fail_op) return 0;
    return ++calls_ == fail_at ? fail_errno : 0;
  }
  // Handle numbers are not reused, so a call on a closed handle throws in open_.at instead of
  // silently reaching a node opened later.
  Handle remember(std::shared_ptr<Node> node, std::string name) {
    open_[next_] = {std::move(node), std::move(name)};
    return next_++;
  }
  // Finds the map slot for a path, one component at a time, and returns it by reference so that
  // put and put_link can replace what it holds. With create, missing folders on the way are made
  // and the last slot may come back null, for the caller to fill. Without it, the tree stays
  // unchanged.
  std::shared_ptr<Node>& walk(const std::string& path, bool create) {
    static std::shared_ptr<Node> none;
    std::shared_ptr<Node>* at = &root_;
    size_t start = 0;
    while (true) {
      size_t slash = path.find('/', start);
      // At the last component slash is npos, and the huge length that results is cut by substr to
      // the rest of the path.
      std::string part = path.substr(start, slash - start);
      auto& children = (*at)->children;
      // The shared null slot is reset on each miss, so a miss reads as null whatever an earlier
      // caller did with the reference. Returning here also keeps the lookup below from inserting
      // an empty slot.
      if (!children.count(part) && !create) return none = nullptr;
      auto& child = children[part];
      if (slash == std::string::npos) return child;
      if (!child) child = std::make_shared<Node>();
      // Pointers to map values stay valid when other entries are inserted, so the walk can hold
      // one while it adds folders.
      at = &child;
      start = slash + 1;
    }
  }

  std::shared_ptr<Node> root_;
  std::map<Handle, Opened> open_;
  Handle next_ = 3;
  int calls_ = 0;
};

// Carries no expectation, so the target is replaced whatever it holds.
WriteLocaleFile file(std::string path, std::string contents) {
  return {std::move(path), std::move(contents), std::nullopt};
}
WriteLocaleFile file_from(std::string path, std::string contents, std::string was) {
  return {std::move(path), std::move(contents), WriteLocaleFile::OnDisk{true, std::move(was)}};
}
// The default OnDisk says the file does not exist, which is a check of its own and differs from
// having no expectation.
WriteLocaleFile new_file(std::string path, std::string contents) {
  return {std::move(path), std::move(contents), WriteLocaleFile::OnDisk{}};
}

// An error of another kind than Io makes std::get throw, so callers also check the kind of the
// error.
AppError::Io io_of(const Result<Unit>& result) {
  EXPECT_FALSE(result.has_value());
  return std::get<AppError::Io>(result.error().detail());
}

bool has_temp(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (name.find(".tmp-") != std::string::npos) return true;
  }
  return false;
}

TEST(TempPathFor, NameShapeAndCounter) {
  std::string first = temp_path_for("/repo/de/common.json");
  // The pid and the eight digits of the clock are matched by shape, while the counter, whose
  // length varies, is captured for the comparison below.
  std::regex shape("/repo/de/common\\.json\\.tmp-" + std::to_string(::getpid()) +
                   "-[0-9a-f]{8}-([0-9a-f]+)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(first, m, shape)) << first;
  unsigned long long counter = std::stoull(m[1].str(), nullptr, 16);
  for (int i = 1; i <= 20; ++i) {
    std::string next = temp_path_for("/repo/de/common.json");
    ASSERT_TRUE(std::regex_match(next, m, shape)) << next;
    // Two names made within the same clock reading still differ, because each call raises the
    // counter by exactly one.
    EXPECT_EQ(std::stoull(m[1].str(), nullptr, 16), counter + i);
  }
  EXPECT_EQ(temp_path_for("x.json").rfind("x.json.tmp-", 0), 0u);
}

TEST(WriteLocaleFiles, WritesFlushesRenamesAndFlushesTheFolderInOrder) {
  MemoryFs mem;
  mem.put("loc/de/a.json", "old");
  ASSERT_TRUE(write_locale_files_with("/r", {file_from("loc/de/a.json", "new", "old")}, mem));
  ASSERT_EQ(mem.log.size(), 5u);
  // The name holds the pid, the clock and a counter, so it cannot be written down beforehand; it
  // is taken from the first log entry and then expected in the later ones.
  std::string temp = mem.log[0].substr(std::string("create ").size());
  EXPECT_EQ(temp.rfind("a.json.tmp-", 0), 0u);
  // The order is what survives a crash: the bytes are flushed before the rename, so the target's
  // name cannot come to stand for unflushed text, and the folder is flushed last because the
  // rename is a change to the folder.
  EXPECT_EQ(mem.log, (std::vector<std::string>{"create " + temp, "write " + temp,
                                               "sync file " + temp, "rename " + temp + " a.json",
                                               "sync folder de"}));
  EXPECT_EQ(mem.file("loc/de/a.json"), "new");
  EXPECT_EQ(mem.open_handles(), 0u);
}

TEST(WriteLocaleFiles, NewFolderIsCreatedAndItsParentFlushed) {
  MemoryFs mem;
  mem.put("loc/en/a.json", "{}");
  ASSERT_TRUE(write_locale_files_with("/r", {new_file("loc/fr/a.json", "{}\n")}, mem));
  EXPECT_EQ(mem.log[0], "mkdir fr");
  // The entry "fr" is stored in "loc", so it is the parent that must be flushed for the new folder
  // to last.
  EXPECT_EQ(mem.log[1], "sync folder loc");
  EXPECT_EQ(mem.file("loc/fr/a.json"), "{}\n");
}

TEST(WriteLocaleFiles, EmptyBatchTouchesNothing) {
  MemoryFs mem;
  // Opening the root leaves no trace in the log, so it is made to fail instead: success then shows
  // that the root was not even opened.
  mem.fail_op = "open_root";
  mem.fail_at = 1;
  EXPECT_TRUE(write_locale_files_with("/missing", {}, mem));
  EXPECT_TRUE(mem.log.empty());
}

// Each step that can fail, failing: the target keeps its old text and no temporary file stays.
TEST(WriteLocaleFiles, AFailureAtEachStepLeavesTheTargetWholeAndNoTempFile) {
  struct Case {
    std::string op;
    int at;
    std::string path_shape;  // regex for the error's path
    std::string message_shape;
    // Whether the failure comes after the rename, when the target already holds its new text.
    bool replaced;
  };
  const std::string temp = "/r/loc/de/a\\.json\\.tmp-.*";
  // The cases follow the order of the steps. Failures while checking name the path as the caller
  // gave it, failures while writing name a path below the root. The first sync is the temporary
  // file's and leaves the old text; the second is the folder's, after the rename, so the new text
  // is in place although the save reports an error.
  const std::vector<Case> cases = {
      {"open_root", 1, "/r", "Input/output error \\(os error 5\\)", false},
      {"entry", 1, "loc/de/a\\.json", ".*os error 5.*", false},
      {"read", 1, "loc/de/a\\.json", ".*os error 5.*", false},
      {"create_new", 1, temp, ".*os error 5.*", false},
      {"write_all", 1, temp, ".*os error 5.*", false},
      {"sync", 1, temp, ".*os error 5.*", false},
      {"rename", 1, "/r/loc/de/a\\.json", "rename from " + temp + ": .*os error 5.*", false},
      {"sync", 2, "/r/loc/de", ".*os error 5.*", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op + " #" + std::to_string(c.at));
    MemoryFs mem;
    mem.put("loc/de/a.json", "old");
    mem.fail_op = c.op;
    mem.fail_at = c.at;
    auto io = io_of(write_locale_files_with("/r", {file_from("loc/de/a.json", "new", "old")}, mem));
    EXPECT_TRUE(std::regex_match(io.path, std::regex(c.path_shape))) << io.path;
    EXPECT_TRUE(std::regex_match(io.message, std::regex(c.message_shape))) << io.message;
    EXPECT_EQ(mem.file("loc/de/a.json"), c.replaced ? "new" : "old");
    EXPECT_FALSE(has_temp(mem.names("loc/de")));
    EXPECT_EQ(mem.open_handles(), 0u);
  }
}

TEST(WriteLocaleFiles, ABadPathAnywhereStopsTheBatchBeforeTheFirstWrite) {
  struct Case {
    std::string path;
    std::string message;
  };
  // A `..` is refused even where the path would end inside the repository, as in
  // "de/../common.json". The name .git is matched in any case, since some file systems treat .GIT
  // as the same folder. The path "./" has no component left to name a file.
  const std::vector<Case> cases = {
      {"/tmp/x.json", std::string(kNotRelative)},
      {"../x.json", std::string(kEscapes)},
      {"de/../common.json", std::string(kEscapes)},
      {".git/x.json", std::string(kIntoGit)},
      {"loc/.GIT/hooks/pre-commit", std::string(kIntoGit)},
      {"./", std::string(kNoFileName)},
      {"", std::string(kNoFileName)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    MemoryFs mem;
    mem.put("loc/de/a.json", "old");
    // The good file stands first, so a save that checked and wrote file by file would already have
    // changed it when it met the bad path.
    auto io = io_of(write_locale_files_with(
        "/r", {file("loc/de/a.json", "new"), file(c.path, "x")}, mem));
    EXPECT_EQ(io.path, c.path);
    EXPECT_EQ(io.message, c.message);
    EXPECT_EQ(mem.file("loc/de/a.json"), "old");
    EXPECT_TRUE(mem.log.empty());
  }
}

TEST(WriteLocaleFiles, DotComponentsAreAccepted) {
  MemoryFs mem;
  // Empty and `.` components are dropped: "./de//common.json" comes down to "de/common.json", and
  // the folder de is made in the empty tree.
  ASSERT_TRUE(write_locale_files_with("/r", {file("./de//common.json", "x")}, mem));
  EXPECT_EQ(mem.file("de/common.json"), "x");
}

TEST(WriteLocaleFiles, LinksAndOtherEntriesOnTheWayAreRefused) {
  struct Case {
    std::string name;
    // Runs after loc/en/a.json is in place and puts the obstacle on the way to loc/de/a.json.
    std::function<void(MemoryFs&)> arrange;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"linked language folder", [](MemoryFs& m) { m.put_link("loc/de"); }, std::string(kThroughLink)},
      {"linked target", [](MemoryFs& m) { m.put_link("loc/de/a.json"); }, std::string(kThroughLink)},
      {"file where a folder belongs", [](MemoryFs& m) { m.put("loc/de", "x"); }, std::string(kNotFolder)},
      {"folder as target",
       [](MemoryFs& m) {
         // Putting a file below a.json makes a.json itself a folder.
         m.put("loc/de/a.json/inner", "x");
       },
       std::string(kNotRegular)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFs mem;
    mem.put("loc/en/a.json", "old");
    c.arrange(mem);
    auto io = io_of(write_locale_files_with(
        "/r", {file("loc/en/a.json", "new"), file("loc/de/a.json", "x")}, mem));
    EXPECT_EQ(io.path, "loc/de/a.json");
    EXPECT_EQ(io.message, c.message);
    EXPECT_EQ(mem.file("loc/en/a.json"), "old");
    EXPECT_TRUE(mem.log.empty());
  }
}

TEST(WriteLocaleFiles, AFileChangedUnderTheEditorRefusesTheWholeBatch) {
  struct Case {
    std::string name;
    WriteLocaleFile second;
  };
  // Each second file breaks its expectation in one way: another text, a file where none should be,
  // none where one should be. The new text "x" differs from what is on disk, so the rule for files
  // already holding their new text does not apply. The last case also shows that a missing folder
  // loc/fr counts as a change and is not created.
  const std::vector<Case> cases = {
      {"other text", file_from("loc/de/a.json", "x", "what the editor read")},
      {"appeared since", new_file("loc/de/a.json", "x")},
      {"vanished since", file_from("loc/fr/a.json", "x", "was there")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFs mem;
    mem.put("loc/en/a.json", "old");
    mem.put("loc/de/a.json", "pulled meanwhile");
    auto io = io_of(write_locale_files_with("/r", {file_from("loc/en/a.json", "new", "old"), c.second}, mem));
    EXPECT_EQ(io.path, c.second.path);
    EXPECT_EQ(io.message, kChangedOnDisk);
    EXPECT_EQ(mem.file("loc/en/a.json"), "old");
    EXPECT_TRUE(mem.log.empty());
  }
}

// A save that failed after writing (at the commit, say) left its new texts on disk; trying the
// same save again finds them there and must go on.
TEST(WriteLocaleFiles, AFileThatAlreadyHoldsTheNewTextIsNotChangedUnderTheEditor) {
  struct Case {
    std::string name;
    WriteLocaleFile file;
  };
  const std::vector<Case> cases = {
      {"written over the text the editor read", file_from("loc/de/a.json", "new", "old")},
      {"created where the editor saw no file", new_file("loc/de/a.json", "new")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFs mem;
    // This text matches neither expectation below, "old" or no file; it is accepted because it
    // equals the text to be written.
    mem.put("loc/de/a.json", "new");
    mem.put("loc/en/a.json", "old");
    ASSERT_TRUE(write_locale_files_with("/r", {file_from("loc/en/a.json", "new", "old"), c.file}, mem));
    EXPECT_EQ(mem.file("loc/en/a.json"), "new");
    EXPECT_EQ(mem.file("loc/de/a.json"), "new");
  }
}

TEST(WriteLocaleFiles, HearsWhatTheBatchChangesBeforeTheFirstWrite) {
  MemoryFs mem;
  mem.put("loc/en/a.json", "old");
  std::vector<WrittenFile> heard;
  size_t writes_before = 0;
  ASSERT_TRUE(write_locale_files_with("/r", {file_from("loc/en/a.json", "new", "old"), new_file("loc/fr/a.json", "{}")}, mem,
                                      [&](const std::vector<WrittenFile>& changes) {
                                        heard = changes;
                                        // The log's length at this moment tells whether anything
                                        // was changed before the call, the making of folder fr
                                        // included.
                                        writes_before = mem.log.size();
                                        return Result<Unit>(Unit{});
                                      }));
  // A file about to be created has no earlier text, which is kept apart from an empty one.
  EXPECT_EQ(heard, (std::vector<WrittenFile>{{"loc/en/a.json", "old", "new"}, {"loc/fr/a.json", std::nullopt, "{}"}}));
  EXPECT_EQ(writes_before, 0u);
  EXPECT_EQ(mem.file("loc/fr/a.json"), "{}");

  // When the record cannot be kept, nothing is written.
  MemoryFs refused;
  refused.put("loc/en/a.json", "old");
  auto io = io_of(write_locale_files_with("/r", {file_from("loc/en/a.json", "new", "old")}, refused,
                                          [](const std::vector<WrittenFile>&) {
                                            // The callback's own error comes back to the caller,
                                            // so the message below is the one given here.
                                            return Result<Unit>(unexpected(AppError::io("/r/.git/tolvane-save", "disk full")));
                                          }));
  EXPECT_EQ(io.message, "disk full");
  EXPECT_EQ(refused.file("loc/en/a.json"), "old");
  EXPECT_TRUE(refused.log.empty());
}

TEST(WriteLocaleFiles, AFailingSecondFileKeepsTheFirstWritten) {
  MemoryFs mem;
  mem.put("a/x.json", "1");
  mem.put("b/y.json", "2");
  mem.fail_op = "create_new";
  mem.fail_at = 2;
  auto io = io_of(write_locale_files_with("/r", {file("a/x.json", "1b"), file("b/y.json", "2b")}, mem));
  EXPECT_NE(io.path.find("/r/b/y.json.tmp-"), std::string::npos);
  EXPECT_EQ(mem.file("a/x.json"), "1b");
  EXPECT_EQ(mem.file("b/y.json"), "2");
}

TEST(WriteLocaleFiles, ReadsTheFilesArgument) {
  auto parsed = parse_write_locale_files(nlohmann::json::parse(
      R"([{"path":"a","contents":"x"},{"path":"b","contents":"y","expectedContents":null},)"
      R"({"path":"c","contents":"z","expectedContents":"w","other":1}])"));
  ASSERT_TRUE(parsed) << parsed.error();
  // The three entries cover the three meanings of expectedContents: absent gives no check, null
  // demands a missing file, and a string is the exact text to find. The unknown key "other" is
  // ignored.
  EXPECT_EQ(*parsed, (std::vector<WriteLocaleFile>{
                         file("a", "x"), new_file("b", "y"), file_from("c", "z", "w")}));
  // In turn: an object instead of an array, no contents, a path that is not a string, and an
  // expectedContents that is neither a string nor null.
  for (const char* bad : {R"({"path":"a"})", R"([{"path":"a"}])", R"([{"path":1,"contents":""}])",
                          R"([{"path":"a","contents":"","expectedContents":3}])"}) {
    EXPECT_FALSE(parse_write_locale_files(nlohmann::json::parse(bad))) << bad;
  }
}

// On the real file system.

Result<Unit> real_write(const std::string& root, const std::vector<WriteLocaleFile>& files) {
  // Inside this function the variable hides the namespace alias fs.
  RealSaveFs fs;
  return write_locale_files_with(root, files, fs);
}

TEST(RealWriteLocaleFiles, ReplacesExactlyAndLeavesNoTempFile) {
  TempDir dir;
  const std::string root = dir.path().string();
  write_text(dir.path() / "loc/de/a.json", "old");
  // CRLF line ends, a four-space indent and no final newline: any reformatting or newline
  // conversion on the way would change these bytes.
  const std::string crlf = "{\r\n    \"a\": \"b\"\r\n}";
  ASSERT_TRUE(real_write(root, {file_from("loc/de/a.json", crlf, "old"),
                                        new_file("loc/fr/a.json", "{}\n")}));
  EXPECT_EQ(read_text(dir.path() / "loc/de/a.json"), crlf);
  EXPECT_EQ(read_text(dir.path() / "loc/fr/a.json"), "{}\n");
  // The search is recursive so that it also covers loc/fr, the folder the save made.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

TEST(RealWriteLocaleFiles, KeepsTheModeOfAReplacedFile) {
  TempDir dir;
  write_text(dir.path() / "a.json", "old");
  // The rename puts a new file in the old one's place, so the mode survives just because the save
  // passes it on. The execute bits make a loss visible, as a file created with default permissions
  // would normally lack them.
  fs::permissions(dir.path() / "a.json", fs::perms(0755));
  ASSERT_TRUE(real_write(dir.path().string(), {file("a.json", "new")}));
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "a.json").c_str(), &st), 0);
  // The mask cuts off the file type, which st_mode holds next to the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(read_text(dir.path() / "a.json"), "new");
}

TEST(RealWriteLocaleFiles, WritesNothingThroughALinkOrIntoGit) {
  TempDir dir;
  TempDir outside;
  const fs::path repo = dir.path();
  write_text(repo / "loc/en/a.json", "en");
  write_text(outside.path() / "a.json", "outside");
  // One link stands for a folder on the way and the next for the target itself. Both lead to a
  // real place outside the repository, so following either would leave a visible change there.
  fs::create_directory_symlink(outside.path(), repo / "loc/de");
  fs::create_symlink(outside.path() / "a.json", repo / "loc/en/b.json");
  fs::create_directories(repo / ".git");
  // The path loc/de/new.json names nothing yet, so it shows that creating a file through a linked
  // folder is refused as well as replacing one.
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"loc/de/a.json", kThroughLink}, {"loc/de/new.json", kThroughLink},
      {"loc/en/b.json", kThroughLink}, {".git/x.json", kIntoGit}};
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    auto io = io_of(real_write(repo.string(), {file("loc/en/a.json", "changed"), file(path, "x")}));
    EXPECT_EQ(io.message, message);
  }
  EXPECT_EQ(read_text(repo / "loc/en/a.json"), "en");
  EXPECT_EQ(read_text(outside.path() / "a.json"), "outside");
  // Still one entry, a.json: neither new.json nor a temporary file was created behind the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(repo / ".git/x.json"));
}

}  // namespace
}  // namespace tolvane_lib::save
