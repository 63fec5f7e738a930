#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/blocking_job.h"

namespace tolvane_lib::chat_threads {

/// Threads are small (the interface caps them near 512 KiB); anything far larger is refused.
inline constexpr std::size_t kMaxThreadBytes = 8 * 1024 * 1024;

/// The SHA-256 of the scope key's bytes as 64 lowercase hex digits, then ".json".
std::string thread_file_name(const std::string& scope_key);

/// {data folder}/ai-chat/{thread_file_name}.
std::filesystem::path thread_path(const std::filesystem::path& data_dir, const std::string& scope_key);

/// `io` {path, message}.
AppError io_error(const std::filesystem::path& path, const std::string& message);

/// The stored text, or nothing when the scope has no thread.
Result<std::optional<std::string>> read_thread(const std::filesystem::path& data_dir,
                                               const std::string& scope_key);

/// Replaces the thread with `contents` (any JSON value, written byte for byte) through a
/// temporary file and a rename; folder 0700, file 0600.
Result<Unit> write_thread(const std::filesystem::path& data_dir, const std::string& scope_key,
                          const std::string& contents);

/// Deletes the thread; no thread is success.
Result<Unit> delete_thread(const std::filesystem::path& data_dir, const std::string& scope_key);

/// Deletes every thread whose scope key starts with `repo_path` + "::": the threads of one
/// repository. A thread's scope key is kept beside it ({file name}.scope, written with it), since
/// its file name can't be turned back into the key. No threads is success.
Result<Unit> delete_repo_threads(const std::filesystem::path& data_dir, const std::string& repo_path);
/// Moves the thread of each (from, to) scope pair that has one to `to`, replacing what `to`
/// held; all at once, so two scopes can swap threads. A pair whose `from` has no thread is
/// skipped.
Result<Unit> move_threads(const std::filesystem::path& data_dir,
                          const std::vector<std::pair<std::string, std::string>>& moves);

// The commands: the data folder is resolved on the task, the file work runs through the gate.
Result<BlockingJob<std::optional<std::string>>> read_chat_thread(AppHandle& app,
                                                                           std::string scope_key);
Result<BlockingJob<Unit>> write_chat_thread(AppHandle& app, std::string scope_key,
                                                      std::string contents);
Result<BlockingJob<Unit>> delete_chat_thread(AppHandle& app, std::string scope_key);
Result<BlockingJob<Unit>> delete_repo_chat_threads(AppHandle& app, std::string repo_path);
Result<BlockingJob<Unit>> move_chat_threads(AppHandle& app,
                                            std::vector<std::pair<std::string, std::string>> moves);

}  // namespace tolvane_lib::chat_threads
