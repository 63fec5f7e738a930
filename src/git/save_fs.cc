/*
 * Replaces, reads and removes text files below a repository root for a save, naming each entry
 * through an open folder handle and refusing any link it finds on the way. A path given as text is
 * first cut into a Route, and a Writer then walks that route from the root through the SaveFs
 * interface, which RealSaveFs implements with POSIX calls. A batch write goes through all its
 * files in stages: parse the paths, compare with the disk, tell the caller what will change, then
 * write. Errors come back as values: plain errno numbers from SaveFs, which Writer turns into
 * messages that carry a path.
 */
#include "git/save_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/file_access.h"
#include "base/json_mismatch.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "git/json_layout.h"

namespace tolvane_lib::save {

namespace {

// Paths may hold bytes that are not UTF-8; this makes them fit for messages and temporary names.
// The file operations use the raw names from the Route.
std::string text_of(std::string_view bytes) { return utf8::decode_lossy(bytes); }

// Keeps three cases apart: no key gives an empty optional, so the disk is not compared at all;
// null gives a default OnDisk, meaning no file was there; a string gives the text that was read.
Expected<std::optional<WriteLocaleFile::OnDisk>, std::string> parse_expected(
    const nlohmann::json& file) {
  auto it = file.find("expectedContents");
  if (it == file.end()) return std::optional<WriteLocaleFile::OnDisk>{};
  if (it->is_null()) return std::optional<WriteLocaleFile::OnDisk>{WriteLocaleFile::OnDisk{}};
  if (!it->is_string()) return unexpected(std::string("expectedContents must be a string or null"));
  return std::optional<WriteLocaleFile::OnDisk>{
      WriteLocaleFile::OnDisk{true, it->get<std::string>()}};
}

}  // namespace

// Stops at the first bad item and returns no partial list. Both fields are looked up before either
// type is checked, so a missing `contents` is reported ahead of a `path` of the wrong type. Other
// keys are ignored.
Expected<std::vector<WriteLocaleFile>, std::string> parse_write_locale_files(
    const nlohmann::json& value) {
  if (!value.is_array()) return unexpected(json_mismatch::invalid_type(value, "a sequence"));
  std::vector<WriteLocaleFile> files;
  files.reserve(value.size());
  for (const nlohmann::json& item : value) {
    if (!item.is_object()) return unexpected(json_mismatch::invalid_type(item, "struct WriteLocaleFile"));
    auto path = item.find("path");
    auto contents = item.find("contents");
    if (path == item.end()) return unexpected(std::string("missing field `path`"));
    if (contents == item.end()) return unexpected(std::string("missing field `contents`"));
    if (!path->is_string()) return unexpected(json_mismatch::invalid_type(*path, "a string"));
    if (!contents->is_string()) return unexpected(json_mismatch::invalid_type(*contents, "a string"));
    auto expected = parse_expected(item);
    if (!expected) return unexpected(std::move(expected).error());
    files.push_back({path->get<std::string>(), contents->get<std::string>(),
                     std::move(expected).value()});
  }
  return files;
}

// Builds a sibling name, so the later rename stays inside one folder. For "loc/de/a.json" with
// process id 4321, 255 nanoseconds and a counter of 0 it gives
// "loc/de/a.json.tmp-4321-000000ff-0". The counter separates calls in one process that read the
// same clock value.
std::string temp_path_for(const std::string& target) {
  static std::atomic<uint64_t> counter{0};
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string name = text_of(slash == std::string::npos ? target : target.substr(slash + 1));
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  long long nanos = 0;
  // A clock set before the epoch would give a negative remainder; the nanoseconds then stay 0.
  if (since_epoch.count() >= 0) {
    nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() % 1000000000LL;
  }
  char tail[64];
  std::snprintf(tail, sizeof tail, ".tmp-%ld-%08llx-%llx", static_cast<long>(::getpid()), nanos,
                static_cast<unsigned long long>(counter.fetch_add(1)));
  return folder + name + tail;
}

namespace {

// Setting bit 0x20 turns 'G' (0x47) into 'g' (0x67), so ".GIT" and ".Git" match as well. The
// length test lets names such as ".gitignore" through.
bool is_git_folder_name(std::string_view part) {
  if (part.size() != 4 || part[0] != '.') return false;
  for (size_t i = 1; i < 4; ++i) {
    if ((part[i] | 0x20) != ".git"[i]) return false;
  }
  return true;
}

/// A checked path: the folders below the repository and the file name.
struct Route {
  std::vector<std::string> folders;
  std::string name;
};

// Works on the text alone, without touching the disk. "loc//de/./a.json" becomes the folders {loc,
// de} and the name "a.json". A ".." is refused wherever it stands, even where it would stay inside
// the repository, as in "a/../b".
Expected<Route, std::string_view> route_of(std::string_view path) {
  if (!path.empty() && path.front() == '/') return unexpected(kNotRelative);
  Route route;
  std::vector<std::string> parts;
  size_t start = 0;
  // The bound includes path.size(), so an empty path or a trailing slash gets one last pass with
  // an empty part, which is skipped. "loc/de/" therefore ends up with "de" as its file name.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return unexpected(kEscapes);
    // git looks for its folder without regard to case on some systems; refuse every spelling.
    if (is_git_folder_name(part)) return unexpected(kIntoGit);
    parts.emplace_back(part);
  }
  // Reached for an empty path and for one made only of dots and slashes, such as "./"; past this
  // point parts.back() exists.
  if (parts.empty()) return unexpected(kNoFileName);
  route.name = std::move(parts.back());
  parts.pop_back();
  route.folders = std::move(parts);
  return route;
}

/// Closes a handle of `fs` when it goes away.
class Held {
 public:
  Held(SaveFs& fs, SaveFs::Handle handle) : fs_(fs), handle_(handle) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  // The source gives up its handle, so it is closed once. remove_emptied_folders needs this move,
  // because its vector may shift its elements as it grows.
  Held(Held&& other) noexcept : fs_(other.fs_), handle_(other.handle_) { other.handle_ = -1; }
  ~Held() { reset(); }
  SaveFs::Handle get() const { return handle_; }
  // May be called early and again by the destructor: the handle becomes -1 after the first close.
  // 0 is a valid handle, hence the >= test.
  void reset() {
    if (handle_ >= 0) fs_.close(handle_);
    handle_ = -1;
  }

 private:
  SaveFs& fs_;
  SaveFs::Handle handle_;
};

// The result serves for messages and for deriving the temporary name; files are reached through
// handles, not through this path.
std::string joined(const std::string& repo_path, const std::string& path) {
  if (repo_path.empty() || repo_path.back() == '/') return text_of(repo_path + path);
  return text_of(repo_path + "/" + path);
}

std::string folder_of(const std::string& target) {
  size_t slash = target.rfind('/');
  return slash == std::string::npos ? "." : target.substr(0, slash);
}

/// The refusal of an entry on the way to the file, or none when it may be walked through.
std::optional<std::string_view> refusal_of(EntryKind::Kind kind, bool is_target) {
  if (kind == EntryKind::link) return kThroughLink;
  if (is_target) {
    if (kind == EntryKind::folder || kind == EntryKind::other) return kNotRegular;
  } else if (kind == EntryKind::regular || kind == EntryKind::other) {
    return kNotFolder;
  }
  // Missing entries also get here. The callers decide what that means: find ends its walk, write
  // creates the folder or the file.
  return std::nullopt;
}

// open_root must succeed before any other method, since they use root_ unchecked. Each operation
// walks again from the root instead of keeping folder handles between files.
class Writer {
 public:
  Writer(const std::string& repo_path, SaveFs& fs) : repo_path_(repo_path), fs_(fs) {}

  Result<Unit> open_root() {
    auto root = fs_.open_root(repo_path_);
    if (!root) return unexpected(AppError::io(text_of(repo_path_), os_error_text(root.error())));
    root_.emplace(fs_, *root);
    return Unit{};
  }

  /// Where a walk to a file ended: its folder (open) and what the file is there; a missing
  /// folder on the way ends it with the file missing.
  struct Found {
    // Owns the handle in `at` once a folder has been entered. For a file directly in the root it
    // stays empty, and `at` borrows the Writer's root handle, so a Found must not outlive the
    // Writer.
    std::optional<Held> dir;
    SaveFs::Handle at = -1;
    EntryKind target;
  };

  // Walks to the file's folder without changing anything or passing through a link.
  Result<Found> find(const std::string& path, const Route& route) {
    auto refuse = [&](std::string_view message) {
      return unexpected(AppError::io(text_of(path), std::string(message)));
    };
    auto fail = [&](int error) { return unexpected(AppError::io(text_of(path), os_error_text(error))); };
    Found found;
    found.at = root_->get();
    for (const std::string& folder : route.folders) {
      auto kind = fs_.entry(found.at, folder);
      if (!kind) return fail(kind.error());
      // The target keeps its default kind, which counts as missing, and `at` stays at the deepest
      // folder that exists.
      if (kind->kind == EntryKind::missing) return found;
      if (auto why = refusal_of(kind->kind, false)) return refuse(*why);
      auto next = fs_.open_folder(found.at, folder);
      if (!next) return fail(next.error());
      // Replacing the holder closes the parent folder, so this has to wait until the child is
      // open; `at` is stale until the next line renews it.
      found.dir.emplace(fs_, *next);
      found.at = found.dir->get();
    }
    auto kind = fs_.entry(found.at, route.name);
    if (!kind) return fail(kind.error());
    if (auto why = refusal_of(kind->kind, true)) return refuse(*why);
    found.target = *kind;
    return found;
  }

  // Checks the file is as the caller last saw it and reads what it holds (none: nothing there).
  Result<std::optional<std::string>> check(const WriteLocaleFile& file, const Route& route) {
    auto found = find(file.path, route);
    if (!found) return unexpected(std::move(found).error());
    auto refuse = [&](std::string_view message) {
      return unexpected(AppError::io(text_of(file.path), std::string(message)));
    };
    // find has already refused links, folders and special files, so what is not regular here is
    // missing. That is a conflict only if the caller had seen a file.
    if (found->target.kind != EntryKind::regular) {
      if (file.expected && file.expected->exists) return refuse(kChangedOnDisk);
      return std::optional<std::string>{};
    }
    auto bytes = fs_.read(found->at, route.name);
    if (!bytes) return unexpected(AppError::io(text_of(file.path), os_error_text(bytes.error())));
    // A file that already holds the new text was written by an earlier try of this save (one
    // whose commit made it, say); a retry must not be refused for it. A formatter hook may
    // have rewritten that try's text in its own layout: the file holds the same value.
    if (file.expected && *bytes != file.contents &&
        (!file.expected->exists || *bytes != file.expected->contents) &&
        !json_layout::same_value(*bytes, file.contents)) {
      // Say the editor read {"a":""} and saves {"a":"Neu"}. A disk text of {"a": "Neu"} passes
      // because its value is the same, while {"a":"Alt"} matches neither text and is refused.
      // Without an expectation the disk text is accepted whatever it is.
      return refuse(kChangedOnDisk);
    }
    return std::optional<std::string>{std::move(bytes).value()};
  }

  /// True when `file` needs no writing: it holds the new text already, or it changed since
  /// the editor read it into the new value in another layout (a hook's), which the commit
  /// takes as it stands.
  static bool holds_already(const WriteLocaleFile& file, const std::optional<std::string>& now) {
    if (!now) return false;
    if (*now == file.contents) return true;
    // Text still equal to what the editor read must be written even if only the layout differs,
    // because then the new layout is the change asked for. Without an expectation, nothing but
    // identical bytes counts as held.
    if (!file.expected || (file.expected->exists && *now == file.expected->contents)) return false;
    return json_layout::same_value(*now, file.contents);
  }

  Result<Unit> remove(const std::string& path, const Route& route) {
    auto found = find(path, route);
    if (!found) return unexpected(std::move(found).error());
    // A file already gone is a success, so an undo can be repeated; its folders are then left as
    // they are.
    if (found->target.kind == EntryKind::missing) return Unit{};
    auto fail = [&](int error) { return unexpected(AppError::io(text_of(path), os_error_text(error))); };
    if (int removed = fs_.remove(found->at, route.name); removed != 0) return fail(removed);
    if (int synced = fs_.sync(found->at); synced != 0) return fail(synced);
    // Closes the handle that `found->at` refers to, so the removal and its flush have to come
    // before this.
    found->dir.reset();
    remove_emptied_folders(route);
    return Unit{};
  }

  // Removes the folders of `route` that are left empty, deepest first; the first that holds
  // anything (or cannot go) ends it. An empty folder only lists as a language.
  void remove_emptied_folders(const Route& route) {
    // For loc/de/a.json the first pass opens loc and removes de from it, and the second removes
    // loc from the root. Each pass walks down from the root again, as the parent's handle is
    // needed to remove a folder.
    for (size_t depth = route.folders.size(); depth > 0; --depth) {
      std::vector<Held> opened;
      SaveFs::Handle at = root_->get();
      bool reached = true;
      for (size_t i = 0; i + 1 < depth; ++i) {
        auto next = fs_.open_folder(at, route.folders[i]);
        if (!next) {
          reached = false;
          break;
        }
        opened.emplace_back(fs_, *next);
        at = opened.back().get();
      }
      // Removing a folder that still has entries fails, and that is what ends the loop. The
      // failure is not reported, since the file itself is already gone.
      if (!reached || fs_.remove_folder(at, route.folders[depth - 1]) != 0) return;
      (void)fs_.sync(at);
    }
  }

  // Writes a temporary file beside the target and renames it over the target, so a reader finds
  // the old text or the new one, never a half-written file. It doesn't compare with `expected`;
  // check has to run first where that matters.
  Result<Unit> write(const WriteLocaleFile& file, const Route& route) {
    std::string target = joined(repo_path_, file.path);
    std::string temp = temp_path_for(target);
    std::string temp_name = temp.substr(temp.rfind('/') + 1);
    // Errors met while walking to the folder are reported under the temporary path too, not only
    // those of the temporary file itself.
    auto at_temp = [&](int error) { return unexpected(AppError::io(temp, os_error_text(error))); };

    std::optional<Held> dir;
    SaveFs::Handle at = root_->get();
    for (const std::string& folder : route.folders) {
      auto kind = fs_.entry(at, folder);
      if (!kind) return at_temp(kind.error());
      if (kind->kind == EntryKind::missing) {
        int made = fs_.make_folder(at, folder);
        // EEXIST means the folder appeared after the look at the entry above; the walk goes on and
        // opens it.
        if (made != 0 && made != EEXIST) return at_temp(made);
        // The new folder's name lives in its parent: flush it there too.
        if (made == 0) {
          if (int synced = fs_.sync(at); synced != 0) return at_temp(synced);
        }
      } else if (auto why = refusal_of(kind->kind, false)) {
        return unexpected(AppError::io(text_of(file.path), std::string(*why)));
      }
      auto next = fs_.open_folder(at, folder);
      if (!next) return at_temp(next.error());
      dir.emplace(fs_, *next);
      at = dir->get();
    }

    // Looks at the target again, because the caller's before_writing step and the writing of other
    // files come between check and this point.
    auto kind = fs_.entry(at, route.name);
    if (!kind) return at_temp(kind.error());
    if (auto why = refusal_of(kind->kind, true)) {
      return unexpected(AppError::io(text_of(file.path), std::string(*why)));
    }
    // A tracked file keeps its permissions, or the commit would record a mode change.
    std::optional<mode_t> mode;
    // For a new file the mode stays empty, which leaves its permissions to create_new's default.
    if (kind->kind == EntryKind::regular) mode = kind->mode;

    auto created = fs_.create_new(at, temp_name, mode);
    if (!created) return at_temp(created.error());
    Held out(fs_, *created);
    // Closes and removes the temporary file, then reports the error that led here; a failure of
    // the removal itself is dropped so that it can't hide the first cause.
    auto drop_temp = [&](int error) {
      out.reset();
      fs_.remove(at, temp_name);
      return at_temp(error);
    };
    if (int written = fs_.write_all(out.get(), file.contents); written != 0) {
      return drop_temp(written);
    }
    // The contents must reach the disk before the rename does; otherwise a crash could leave the
    // target's name on an empty or partial file.
    if (int synced = fs_.sync(out.get()); synced != 0) return drop_temp(synced);
    out.reset();
    if (int renamed = fs_.rename(at, temp_name, route.name); renamed != 0) {
      fs_.remove(at, temp_name);
      return unexpected(
          AppError::io(target, "rename from " + temp + ": " + os_error_text(renamed)));
    }
    // The rename is a change to the folder, so the folder is flushed as well. If this fails, an
    // error is returned although the target already holds the new text.
    if (int synced = fs_.sync(at); synced != 0) {
      return unexpected(AppError::io(folder_of(target), os_error_text(synced)));
    }
    return Unit{};
  }

 private:
  // Held by reference: the path and the SaveFs passed to the constructor must outlive the Writer.
  const std::string& repo_path_;
  SaveFs& fs_;
  std::optional<Held> root_;
};

}  // namespace

// Every path is parsed and every file checked before the first write, so a conflict in the last
// file leaves the earlier ones untouched. A failure during the writing itself is different: files
// already written stay written, and undoing them is up to the caller.
Result<Unit> write_locale_files_with(const std::string& repo_path,
                                     const std::vector<WriteLocaleFile>& files, SaveFs& fs,
                                     const BeforeWriting& before_writing) {
  if (files.empty()) return Unit{};
  std::vector<Route> routes;
  routes.reserve(files.size());
  for (const WriteLocaleFile& file : files) {
    auto route = route_of(file.path);
    if (!route) return unexpected(AppError::io(text_of(file.path), std::string(route.error())));
    routes.push_back(std::move(route).value());
  }
  Writer writer(repo_path, fs);
  if (auto opened = writer.open_root(); !opened) return opened;
  std::vector<WrittenFile> changes;
  // Positions in `files` and `routes`, since `changes` leaves out the files that need no writing.
  // If the first of three holds its text already, this is {1, 2}.
  std::vector<size_t> to_write;
  changes.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    auto before = writer.check(files[i], routes[i]);
    if (!before) return unexpected(std::move(before).error());
    if (Writer::holds_already(files[i], *before)) continue;
    changes.push_back({files[i].path, std::move(before).value(), files[i].contents});
    to_write.push_back(i);
  }
  // The caller gets the old and new text of each file while the disk still holds the old one, and
  // its refusal stops the save with nothing written. It isn't called when there is nothing to
  // write.
  if (before_writing && !changes.empty()) {
    if (auto heard = before_writing(changes); !heard) return heard;
  }
  for (size_t i : to_write) {
    if (auto written = writer.write(files[i], routes[i]); !written) return written;
  }
  return Unit{};
}

// Borrows the walk and the link checks of Writer::check. With no expectation given, the contents
// passed are not compared. A missing file, or a missing folder on the way, gives an empty
// optional, not an error.
Result<std::optional<std::string>> read_file_with(const std::string& repo_path,
                                                  const std::string& path, SaveFs& fs) {
  auto route = route_of(path);
  if (!route) return unexpected(AppError::io(text_of(path), std::string(route.error())));
  Writer writer(repo_path, fs);
  if (auto opened = writer.open_root(); !opened) return unexpected(std::move(opened).error());
  return writer.check(WriteLocaleFile{path, "", std::nullopt}, *route);
}

// An empty optional means the file did not exist, so it is removed along with folders left empty.
// Neither branch compares what is on disk now, so the caller must first make sure that it may be
// overwritten.
Result<Unit> put_back_with(const std::string& repo_path, const std::string& path,
                           const std::optional<std::string>& bytes, SaveFs& fs) {
  auto route = route_of(path);
  if (!route) return unexpected(AppError::io(text_of(path), std::string(route.error())));
  Writer writer(repo_path, fs);
  if (auto opened = writer.open_root(); !opened) return opened;
  if (!bytes) return writer.remove(path, *route);
  return writer.write(WriteLocaleFile{path, *bytes, std::nullopt}, *route);
}

// ---------------------------------------------------------------------------------------------

namespace {

// The file-access layer's failures here are always the system's.
Expected<SaveFs::Handle, int> handle_of(file_access::Outcome<file_access::Fd> opened) {
  // On success, release hands over the raw descriptor, and whoever receives it has to close it;
  // Writer does so through Held.
  if (!opened) return unexpected(opened.error().error);
  return opened->release();
}

}  // namespace

Expected<SaveFs::Handle, int> RealSaveFs::open_root(const std::string& path) {
  return handle_of(file_access::open_folder(path));
}

Expected<EntryKind, int> RealSaveFs::entry(Handle dir, const std::string& name) {
  struct stat st {};
  // Without following links, so a link is reported as a link and refusal_of can turn it down. A
  // missing name is an ordinary answer here, not an error.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return EntryKind{};
    return unexpected(errno);
  }
  EntryKind kind;
  if (S_ISREG(st.st_mode)) {
    kind.kind = EntryKind::regular;
    // Drops the file type bits and keeps the permissions with the set-id and sticky bits: 0100644
    // becomes 0644.
    kind.mode = st.st_mode & 07777;
  } else if (S_ISDIR(st.st_mode)) {
    kind.kind = EntryKind::folder;
  } else if (S_ISLNK(st.st_mode)) {
    kind.kind = EntryKind::link;
  } else {
    kind.kind = EntryKind::other;
  }
  return kind;
}

Expected<SaveFs::Handle, int> RealSaveFs::open_folder(Handle dir, const std::string& name) {
  return handle_of(file_access::open_folder_at(dir, name));
}

int RealSaveFs::make_folder(Handle dir, const std::string& name) {
  return ::mkdirat(dir, name.c_str(), 0777) == 0 ? 0 : errno;
}

Expected<std::string, int> RealSaveFs::read(Handle dir, const std::string& name) {
  // O_NOFOLLOW makes the open fail if the name has become a link since it was looked at, and
  // O_NONBLOCK keeps a FIFO without a writer from blocking it. The fstat below then judges the
  // file actually opened, not the name.
  file_access::Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return unexpected(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return unexpected(errno);
  if (!S_ISREG(st.st_mode)) return unexpected(EINVAL);
  std::string bytes;
  // Only a size hint: the loop reads until the end of the file, so one that grows or shrinks
  // meanwhile is still read to its end.
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(errno);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

Expected<SaveFs::Handle, int> RealSaveFs::create_new(Handle dir, const std::string& name,
                                                     std::optional<mode_t> mode) {
  // O_EXCL fails with EEXIST rather than reuse a file of that name, so the temporary file is a
  // fresh one.
  int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return unexpected(errno);
  // The mode given to openat is cut by the umask, so the wanted one is set afterwards: under umask
  // 022, a file of mode 0664 would otherwise come out as 0644.
  if (mode && ::fchmod(fd, *mode) != 0) {
    // Saved first, because the close and unlink below may overwrite errno.
    int error = errno;
    ::close(fd);
    ::unlinkat(dir, name.c_str(), 0);
    return unexpected(error);
  }
  return fd;
}

int RealSaveFs::write_all(Handle file, std::string_view bytes) {
  return file_access::write_all(file, bytes);
}

int RealSaveFs::sync(Handle handle) { return ::fsync(handle) == 0 ? 0 : errno; }

int RealSaveFs::rename(Handle dir, const std::string& from, const std::string& to) {
  return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno;
}

int RealSaveFs::remove(Handle dir, const std::string& name) {
  // A name that is already gone counts as removed, so cleanup can be repeated without an error.
  if (::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) return 0;
  return errno;
}

int RealSaveFs::remove_folder(Handle dir, const std::string& name) {
  // AT_REMOVEDIR makes this act as rmdir, which refuses a folder that still has entries;
  // remove_emptied_folders relies on that.
  return ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

void RealSaveFs::close(Handle handle) { ::close(handle); }


}  // namespace tolvane_lib::save
