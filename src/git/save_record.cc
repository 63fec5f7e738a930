#include "git/save_record.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <utility>

#include "base/ascii.h"
#include "base/file_access.h"
#include "base/os_error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "git/git_runner.h"

namespace tolvane_lib::save_record {

namespace fs = std::filesystem;
using nlohmann::json;
using save::WrittenFile;

namespace {

constexpr const char* kRecordName = "tolvane-save";

json bytes_of(const std::string& text) {
  return json::binary(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::optional<std::string> text_of(const json& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& bytes = value.get_binary();
  return std::string(bytes.begin(), bytes.end());
}

// The path as git writes it: no empty or "." parts (the writer refuses anything else).
std::string git_path(std::string_view path) {
  std::string out;
  for (std::string_view part : text::split(path, '/')) {
    if (part.empty() || part == ".") continue;
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

AppError io_at(const fs::path& path, const file_access::Failure& failure) {
  return AppError::io(utf8::decode_lossy(path.string()), failure.message());
}

}  // namespace

std::string encode(const SaveRecord& record) {
  json files = json::array();
  for (const WrittenFile& file : record.files) {
    files.push_back(json{{"path", file.path},
                         {"before", file.before ? bytes_of(*file.before) : json(nullptr)},
                         {"written", bytes_of(file.written)}});
  }
  std::vector<std::uint8_t> bytes = json::to_cbor(json{{"version", 1}, {"files", std::move(files)}});
  return std::string(bytes.begin(), bytes.end());
}

std::optional<SaveRecord> decode(const std::string& bytes) {
  json value = json::from_cbor(bytes, true, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto files = value.find("files");
  if (files == value.end() || !files->is_array()) return std::nullopt;
  SaveRecord record;
  for (const json& file : *files) {
    if (!file.is_object()) return std::nullopt;
    auto path = file.find("path");
    auto before = file.find("before");
    auto written = file.find("written");
    if (path == file.end() || !path->is_string() || before == file.end() || written == file.end()) {
      return std::nullopt;
    }
    auto written_text = text_of(*written);
    auto before_text = before->is_null() ? std::optional<std::string>{} : text_of(*before);
    if (!written_text || (!before->is_null() && !before_text)) return std::nullopt;
    record.files.push_back({path->get<std::string>(), std::move(before_text), std::move(*written_text)});
  }
  return record;
}

Result<fs::path> record_path(const std::string& repo_path) {
  const fs::path dot_git = fs::path(repo_path) / ".git";
  std::error_code error;
  if (fs::is_directory(dot_git, error)) return dot_git / kRecordName;
  // A linked worktree or a submodule: ".git" is a file naming the folder.
  auto text = file_access::read_text(dot_git, 64 * 1024);
  if (text) {
    std::string_view line = text::first_line_trimmed(*text);
    if (line.starts_with("gitdir:")) {
      fs::path folder(std::string(ascii::trim(line.substr(7))));
      if (folder.is_relative()) folder = fs::path(repo_path) / folder;
      return folder / kRecordName;
    }
  }
  return unexpected(AppError::not_a_git_repo(repo_path));
}

Result<std::optional<SaveRecord>> read_record(const std::string& repo_path) {
  auto path = record_path(repo_path);
  if (!path) return unexpected(std::move(path).error());
  auto bytes = file_access::read_regular(*path, file_access::kNoLimit);
  if (!bytes) {
    if (bytes.error().kind == file_access::Failure::Kind::Os && bytes.error().error == ENOENT) {
      return std::optional<SaveRecord>{};
    }
    return unexpected(io_at(*path, bytes.error()));
  }
  auto record = decode(*bytes);
  if (!record) {
    return unexpected(AppError::io(utf8::decode_lossy(path->string()), "not a save record"));
  }
  return std::optional<SaveRecord>{std::move(*record)};
}

Result<Unit> keep_record(const std::string& repo_path, const std::vector<WrittenFile>& files) {
  auto path = record_path(repo_path);
  if (!path) return unexpected(std::move(path).error());
  auto earlier = read_record(repo_path);
  if (!earlier) return unexpected(std::move(earlier).error());
  // An unfinished run's files keep what they held before it: that is what undoing restores.
  SaveRecord record = earlier->value_or(SaveRecord{});
  for (const WrittenFile& file : files) {
    std::string key = git_path(file.path);
    auto same = std::find_if(record.files.begin(), record.files.end(),
                             [&](const WrittenFile& kept) { return kept.path == key; });
    if (same != record.files.end()) {
      same->written = file.written;
    } else {
      record.files.push_back({key, file.before, file.written});
    }
  }
  auto stored = file_access::replace(*path, encode(record), 0600);
  if (!stored) return unexpected(io_at(*path, stored.error()));
  return Unit{};
}

Result<Unit> forget_record(const std::string& repo_path) {
  auto path = record_path(repo_path);
  if (!path) return unexpected(std::move(path).error());
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
    return unexpected(AppError::io(utf8::decode_lossy(path->string()), os_error_text(errno)));
  }
  return Unit{};
}

void to_json(nlohmann::ordered_json& j, const UndoReport& report) {
  j = nlohmann::ordered_json{{"restored", report.restored}, {"left", report.left}};
}

namespace {

// "<mode> SP <type or oid> …TAB<path>" records of ls-tree and ls-files -s: path → object id.
std::map<std::string, std::string> object_ids(std::string_view text, int oid_field) {
  std::map<std::string, std::string> ids;
  for (std::string_view record : text::split(text, '\0')) {
    size_t tab = record.find('\t');
    if (tab == std::string_view::npos) continue;
    std::vector<std::string_view> fields = text::split(record.substr(0, tab), ' ');
    if (static_cast<int>(fields.size()) <= oid_field) continue;
    ids[std::string(record.substr(tab + 1))] = std::string(fields[oid_field]);
  }
  return ids;
}

Result<std::map<std::string, std::string>> listed_ids(const process::Process& process,
                                                      const std::string& repo_path,
                                                      std::vector<std::string> args,
                                                      const std::vector<std::string>& paths,
                                                      int oid_field, bool may_fail) {
  args.push_back("--");
  args.insert(args.end(), paths.begin(), paths.end());
  auto out = git_runner::run_git(process, repo_path, args);
  if (!out) return unexpected(std::move(out).error());
  // ls-tree fails on a branch with no commit yet: HEAD then holds nothing.
  if (out->code != 0) {
    if (may_fail) return std::map<std::string, std::string>{};
    return unexpected(git_runner::trimmed_process_failure("git " + args[1], *out));
  }
  return object_ids(out->stdout_text, oid_field);
}

}  // namespace

Result<UndoReport> undo_save_writes_with(const std::string& repo_path,
                                         const process::Process& process, save::SaveFs& fs) {
  auto record = read_record(repo_path);
  if (!record) return unexpected(std::move(record).error());
  UndoReport report;
  if (!*record) return report;

  std::vector<const WrittenFile*> still_written;
  for (const WrittenFile& file : (*record)->files) {
    auto now = save::read_file_with(repo_path, file.path, fs);
    if (!now) return unexpected(std::move(now).error());
    if (*now == file.written) {
      still_written.push_back(&file);
    } else if (*now != file.before) {
      report.left.push_back(file.path);
    }
  }
  std::vector<std::string> paths;
  for (const WrittenFile* file : still_written) paths.push_back(file->path);
  std::vector<std::string> unstage;
  if (!paths.empty()) {
    auto head = listed_ids(process, repo_path, {"--literal-pathspecs", "ls-tree", "-z", "HEAD"},
                           paths, 2, true);
    if (!head) return unexpected(std::move(head).error());
    auto index = listed_ids(process, repo_path, {"--literal-pathspecs", "ls-files", "-s", "-z"},
                            paths, 1, false);
    if (!index) return unexpected(std::move(index).error());
    for (const WrittenFile* file : still_written) {
      // The object git would store for the written text, through the path's own filters.
      auto hashed = git_runner::run_git(process, repo_path,
                                        {"hash-object", "--path=" + file->path, "--stdin"},
                                        file->written);
      if (!hashed) return unexpected(std::move(hashed).error());
      if (hashed->code != 0) {
        return unexpected(git_runner::trimmed_process_failure("git hash-object", *hashed));
      }
      const std::string written_id(ascii::trim(hashed->stdout_text));
      auto in_head = head->find(file->path);
      if (in_head != head->end() && in_head->second == written_id) continue;  // committed
      auto put = save::put_back_with(repo_path, file->path, file->before, fs);
      if (!put) return unexpected(std::move(put).error());
      report.restored.push_back(file->path);
      auto staged = index->find(file->path);
      if (staged != index->end() && staged->second == written_id) unstage.push_back(file->path);
    }
  }
  if (!unstage.empty()) {
    std::vector<std::string> args = {"--literal-pathspecs", "reset", "--quiet", "--"};
    args.insert(args.end(), unstage.begin(), unstage.end());
    auto reset = git_runner::run_git(process, repo_path, args);
    if (!reset) return unexpected(std::move(reset).error());
    if (reset->code != 0) return unexpected(git_runner::trimmed_process_failure("git reset", *reset));
  }
  if (auto forgotten = forget_record(repo_path); !forgotten) {
    return unexpected(std::move(forgotten).error());
  }
  return report;
}

Result<Unit> write_locale_files(const std::string& repo_path,
                                const std::vector<save::WriteLocaleFile>& files) {
  save::RealSaveFs fs;
  return save::write_locale_files_with(
      repo_path, files, fs,
      [&](const std::vector<WrittenFile>& changes) { return keep_record(repo_path, changes); });
}

Result<UndoReport> undo_save_writes(const std::string& repo_path) {
  save::RealSaveFs fs;
  return undo_save_writes_with(repo_path, process::SystemProcess(std::nullopt), fs);
}

}  // namespace tolvane_lib::save_record
