/*
 * Stores each chat thread as a JSON file named by the SHA-256 of its scope key, with a second file
 * beside it that holds the key itself. Reads and single deletes compute the name from the key,
 * while deleting a repository's threads has to go through the key files and compare prefixes. The
 * two files must therefore be written, moved and removed together. The functions that take a data
 * folder do the file work at once; those that take an AppHandle resolve the folder and wrap the
 * same work in a BlockingJob.
 */
#include "ai/chat_threads.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/os_error.h"
#include "base/file_access.h"
#include "base/utf8.h"

namespace tolvane_lib::chat_threads {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolder = "ai-chat";

// Trimming serves this test only. The key is hashed and stored as given, so "k" and " k" name two
// different threads.
Result<Unit> check_scope(const std::string& scope_key) {
  if (ascii::trim(scope_key).empty()) {
    return unexpected(AppError::unexpected("chat thread scope key is empty"));
  }
  return Unit{};
}

AppError too_large() { return AppError::unexpected("chat thread is too large"); }

constexpr std::string_view kScopeSuffix = ".scope";

/// The file beside a thread that holds its scope key.
fs::path scope_path_of(const fs::path& thread_file) {
  // The digest is plain hex without dots, so only the ".json" at the end is exchanged: "ab12.json"
  // would give "ab12.scope".
  fs::path scope = thread_file;
  return scope.replace_extension(kScopeSuffix);
}

// A file that is already gone counts as deleted, which lets a delete be repeated after it stopped
// halfway. `what` opens the error message and tells the callers' steps apart.
Result<Unit> unlink_if_there(const fs::path& file, const char* what) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    return unexpected(io_error(file, std::string(what) + os_error_text(errno)));
  }
  return Unit{};
}

/// Creates `dir` and its missing parents, each 0700: the threads are the user's conversations.
Result<Unit> create_private_dirs(const fs::path& dir) {
  fs::path built;
  // Walks down from the root and tries to make each level. Folders that exist answer EEXIST and
  // keep the mode they have; 0700 applies to new ones only.
  for (const auto& part : dir) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
      return unexpected(io_error(dir, "create dir: " + os_error_text(errno)));
    }
  }
  // EEXIST is also the answer when a plain file has the name, so the final path is looked at
  // again. stat follows links, so a link to a folder is accepted.
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return unexpected(io_error(dir, "create dir: " + os_error_text(errno)));
  if (!S_ISDIR(st.st_mode)) return unexpected(io_error(dir, "create dir: " + os_error_text(ENOTDIR)));
  return Unit{};
}

// The folder is resolved now, so a failure there is returned in place of a job. The job owns its
// copies of the folder and the work, because it can run after the caller's arguments are gone.
template <class T>
Result<BlockingJob<T>> with_data_dir(
    AppHandle& app, std::function<Result<T>(const fs::path&)> work) {
  auto dir = app_data_dir(app);
  if (!dir) return unexpected(std::move(dir).error());
  return BlockingJob<T>([dir = std::move(*dir), work = std::move(work)] { return work(dir); });
}

}  // namespace

std::string thread_file_name(const std::string& scope_key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(scope_key.data(), scope_key.size(), digest, &length, EVP_sha256(), nullptr);
  std::string name;
  // For SHA-256 this is 32 * 2 + 5 = 69 characters, the 5 being ".json".
  name.reserve(length * 2 + 5);
  // Two hex digits and the terminator that snprintf writes.
  char hex[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    name += hex;
  }
  return name + ".json";
}

fs::path thread_path(const fs::path& data_dir, const std::string& scope_key) {
  return data_dir / kFolder / thread_file_name(scope_key);
}

AppError io_error(const fs::path& path, const std::string& message) {
  return AppError::io(path.string(), message);
}

Result<std::optional<std::string>> read_thread(const fs::path& data_dir, const std::string& scope_key) {
  if (auto ok = check_scope(scope_key); !ok) return unexpected(std::move(ok).error());
  const fs::path file = thread_path(data_dir, scope_key);
  auto bytes = file_access::read_regular(file, kMaxThreadBytes);
  if (!bytes) {
    const file_access::Failure& failure = bytes.error();
    // A missing file and a missing ai-chat folder both give ENOENT, and both mean that nothing is
    // stored yet. Other failures stay errors, so a damaged thread is not mistaken for an empty
    // one.
    if (failure.kind == file_access::Failure::Kind::Os && failure.error == ENOENT) {
      return std::optional<std::string>{};
    }
    if (failure.kind == file_access::Failure::Kind::TooLarge) return unexpected(too_large());
    return unexpected(io_error(file, "read chat thread: " + failure.message()));
  }
  if (!utf8::is_valid(*bytes)) {
    return unexpected(io_error(file, "read chat thread: stream did not contain valid UTF-8"));
  }
  return std::optional<std::string>(std::move(*bytes));
}

Result<Unit> write_thread(const fs::path& data_dir, const std::string& scope_key,
                          const std::string& contents) {
  if (auto ok = check_scope(scope_key); !ok) return unexpected(std::move(ok).error());
  // Exactly 8388608 bytes still pass. Size and syntax are both checked before the disk is touched,
  // so refused contents leave the old thread as it was.
  if (contents.size() > kMaxThreadBytes) return unexpected(too_large());
  try {
    // Only whether it parses matters: the text as received is what gets written.
    const auto parsed = nlohmann::json::parse(contents);
    static_cast<void>(parsed);
  } catch (const nlohmann::json::exception& e) {
    return unexpected(AppError::unexpected(std::string("chat thread is not valid JSON: ") + e.what()));
  }
  const fs::path folder = data_dir / kFolder;
  if (auto made = create_private_dirs(folder); !made) return made;
  const fs::path file = folder / thread_file_name(scope_key);
  // 0600: the threads are the user's conversations.
  if (auto written = file_access::replace(file, contents, 0600); !written) {
    return unexpected(io_error(file, "replace chat thread: " + written.error().message()));
  }
  // The key is stored untrimmed, since delete_repo_threads compares its first bytes with the
  // repository path.
  const fs::path scope = scope_path_of(file);
  if (auto written = file_access::replace(scope, scope_key, 0600); !written) {
    return unexpected(io_error(scope, "replace chat thread scope: " + written.error().message()));
  }
  return Unit{};
}

Result<Unit> delete_thread(const fs::path& data_dir, const std::string& scope_key) {
  if (auto ok = check_scope(scope_key); !ok) return unexpected(std::move(ok).error());
  const fs::path file = thread_path(data_dir, scope_key);
  // The thread goes first. If that fails, its key file is still there and delete_repo_threads can
  // find the thread later.
  if (auto gone = unlink_if_there(file, "delete chat thread: "); !gone) return gone;
  return unlink_if_there(scope_path_of(file), "delete chat thread scope: ");
}

Result<Unit> delete_repo_threads(const fs::path& data_dir, const std::string& repo_path) {
  if (auto ok = check_scope(repo_path); !ok) return unexpected(std::move(ok).error());
  // The separator is part of the match: "/r/app::" fits "/r/app::main::web" but not
  // "/r/app-2::main::web".
  const std::string prefix = repo_path + "::";
  const fs::path folder = data_dir / kFolder;
  auto entries = file_access::list_folder(folder);
  if (!entries) {
    if (entries.error().kind == file_access::Failure::Kind::Os && entries.error().error == ENOENT) return Unit{};
    return unexpected(io_error(folder, "list chat threads: " + entries.error().message()));
  }
  for (const file_access::FolderEntry& entry : *entries) {
    // Only key files lead the search; the thread files are reached through them.
    if (entry.type != file_access::FolderEntry::Type::File || !entry.name.ends_with(kScopeSuffix)) continue;
    const fs::path scope = folder / entry.name;
    auto key = file_access::read_regular(scope, kMaxThreadBytes);
    // A key file that can't be read is passed over and its thread stays.
    if (!key || !key->starts_with(prefix)) continue;
    fs::path thread = scope;
    // The key file goes last, for if the loop stops between the two, a repeated call finds it
    // again and accepts that the thread is gone.
    if (auto gone = unlink_if_there(thread.replace_extension(".json"), "delete chat thread: "); !gone) return gone;
    if (auto gone = unlink_if_there(scope, "delete chat thread scope: "); !gone) return gone;
  }
  return Unit{};
}

Result<Unit> move_threads(const fs::path& data_dir,
                          const std::vector<std::pair<std::string, std::string>>& moves) {
  const fs::path folder = data_dir / kFolder;
  auto renamed = [&](const fs::path& from, const fs::path& to) -> Result<Unit> {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return unexpected(io_error(from, "move chat thread: " + os_error_text(errno)));
    }
    return Unit{};
  };
  // First every thread moves aside under its new name, then into place: a swap loses nothing.
  // The scope key kept beside a thread follows it.
  std::vector<std::pair<std::string, std::string>> moved;  // the new file name and scope key
  // To swap A and B, A's file first becomes "B.moving" and B's becomes "A.moving"; only then do
  // both take their final names. Renaming A straight to B would overwrite B's thread before it had
  // moved.
  for (const auto& [from, to] : moves) {
    if (auto ok = check_scope(from); !ok) return ok;
    if (auto ok = check_scope(to); !ok) return ok;
    // Skipped before any file work, so the thread and its key file stay untouched.
    if (from == to) continue;
    const fs::path source = folder / thread_file_name(from);
    struct stat st{};
    if (::lstat(source.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      return unexpected(io_error(source, "move chat thread: " + os_error_text(errno)));
    }
    const std::string name = thread_file_name(to);
    if (auto aside = renamed(source, folder / (name + ".moving")); !aside) return aside;
    // The old key must not stay behind without its thread; the second loop writes the new one
    // beside the target.
    if (auto gone = unlink_if_there(scope_path_of(source), "move chat thread scope: "); !gone) return gone;
    moved.emplace_back(name, to);
  }
  for (const auto& [name, key] : moved) {
    const fs::path target = folder / name;
    // rename replaces an existing target in one step, so a thread that `to` already held is gone
    // from here on.
    if (auto placed = renamed(folder / (name + ".moving"), target); !placed) return placed;
    const fs::path scope = scope_path_of(target);
    if (auto written = file_access::replace(scope, key, 0600); !written) {
      return unexpected(io_error(scope, "replace chat thread scope: " + written.error().message()));
    }
  }
  if (!moved.empty()) {
    // Syncing the folder asks the system to put the renames themselves on disk. The move counts as
    // done even if this step fails.
    if (auto dir = file_access::open_folder(folder); dir) ::fsync(dir->get());
  }
  return Unit{};
}

// The commands below take their arguments by value and copy or move them into the lambda, so the
// job never refers back to the caller's strings.
Result<BlockingJob<std::optional<std::string>>> read_chat_thread(AppHandle& app,
                                                                           std::string scope_key) {
  return with_data_dir<std::optional<std::string>>(
      app, [scope_key](const fs::path& dir) { return read_thread(dir, scope_key); });
}

Result<BlockingJob<Unit>> write_chat_thread(AppHandle& app, std::string scope_key,
                                                      std::string contents) {
  return with_data_dir<Unit>(app, [scope_key, contents = std::move(contents)](const fs::path& dir) {
    return write_thread(dir, scope_key, contents);
  });
}

Result<BlockingJob<Unit>> delete_chat_thread(AppHandle& app, std::string scope_key) {
  return with_data_dir<Unit>(app, [scope_key](const fs::path& dir) { return delete_thread(dir, scope_key); });
}

Result<BlockingJob<Unit>> delete_repo_chat_threads(AppHandle& app, std::string repo_path) {
  return with_data_dir<Unit>(app, [repo_path](const fs::path& dir) { return delete_repo_threads(dir, repo_path); });
}

Result<BlockingJob<Unit>> move_chat_threads(AppHandle& app,
                                            std::vector<std::pair<std::string, std::string>> moves) {
  return with_data_dir<Unit>(app, [moves = std::move(moves)](const fs::path& dir) { return move_threads(dir, moves); });
}

}  // namespace tolvane_lib::chat_threads
