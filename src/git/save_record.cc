/*
 * Keeps a CBOR record, inside the repository's git folder, of the files a save wrote and what each
 * held before. write_locale_files passes keep_record to the writer as a callback; keep_record
 * merges the reported files into the stored record, while forget_committed and forget_record take
 * away entries or the whole record. Reading goes through load_record, which moves a file it cannot
 * decode aside so that a new record can take its place. store_record applies the same size limit
 * as decode, so a record too large to read back is not written.
 */
#include "git/save_record.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "base/ascii.h"
#include "base/file_access.h"
#include "base/os_error.h"
#include "base/text.h"
#include "base/utf8.h"

namespace tolvane_lib::save_record {

namespace fs = std::filesystem;
using nlohmann::json;
using save::WrittenFile;

namespace {

constexpr const char* kRecordName = "tolvane-save";

// Contents are stored as a byte string, not as text, so a file that is not valid UTF-8 comes back
// unchanged.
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
    // Gives one file one spelling, "./loc//de/a.json" becoming "loc/de/a.json"; keep_record and
    // forget_committed match entries by this text.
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
    // A null `before` marks a file with no earlier content, which differs from the empty byte
    // string of a file that was empty.
    files.push_back(json{{"path", file.path},
                         {"before", file.before ? bytes_of(*file.before) : json(nullptr)},
                         {"written", bytes_of(file.written)}});
  }
  std::vector<std::uint8_t> bytes = json::to_cbor(json{{"version", 1}, {"files", std::move(files)}});
  return std::string(bytes.begin(), bytes.end());
}

namespace {

/// Builds the value as the library does, refusing to open a level deeper than kMaxRecordDepth
/// before the reader recurses into it.
class BoundedSax : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  // The false turns exceptions off, so malformed input shows up through is_errored instead.
  explicit BoundedSax(json& value) : json_sax_dom_parser(value, false) {}
  bool start_object(std::size_t size) {
    // Returning false stops the parse. A well-formed record opens three levels (the outer object,
    // the files array and the object for a file), so the limit must not fall below 3.
    return ++depth_ <= kMaxRecordDepth && json_sax_dom_parser::start_object(size);
  }
  bool end_object() {
    --depth_;
    return json_sax_dom_parser::end_object();
  }
  bool start_array(std::size_t size) {
    return ++depth_ <= kMaxRecordDepth && json_sax_dom_parser::start_array(size);
  }
  bool end_array() {
    --depth_;
    return json_sax_dom_parser::end_array();
  }

 private:
  std::size_t depth_ = 0;
};

}  // namespace

std::optional<SaveRecord> decode(const std::string& bytes) {
  if (bytes.size() > kMaxRecordBytes) return std::nullopt;
  json value;
  BoundedSax sax(value);
  // The final true demands that the input end with the value, so trailing bytes reject the record.
  if (!json::sax_parse(bytes, &sax, json::input_format_t::cbor, true) || sax.is_errored()) {
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  auto files = value.find("files");
  if (files == value.end() || !files->is_array()) return std::nullopt;
  SaveRecord record;
  // One malformed entry rejects the whole record instead of yielding part of it.
  for (const json& file : *files) {
    if (!file.is_object()) return std::nullopt;
    auto path = file.find("path");
    auto before = file.find("before");
    auto written = file.find("written");
    if (path == file.end() || !path->is_string() || before == file.end() || written == file.end()) {
      return std::nullopt;
    }
    auto written_text = text_of(*written);
    // A null `before` is valid and becomes nullopt. text_of also gives nullopt for a wrong type,
    // so the next line tells the two apart by is_null.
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
      // A relative folder is resolved from the working tree: repository "/r/x" with "gitdir:
      // ../.git/modules/x" leads to "/r/x/../.git/modules/x".
      if (folder.is_relative()) folder = fs::path(repo_path) / folder;
      return folder / kRecordName;
    }
  }
  return unexpected(AppError::not_a_git_repo(repo_path));
}

namespace {

/// Moves an unreadable record beside itself under the first free name; that name.
Result<std::string> set_aside(const fs::path& path) {
  for (int n = 1; n < 1000; ++n) {
    fs::path aside = path;
    aside += n == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(n);
    // link + unlink: never replaces an earlier record set aside.
    if (::link(path.c_str(), aside.c_str()) == 0) {
      // The record already has its new name here, so an old name that is gone by now is no
      // failure.
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return unexpected(AppError::io(utf8::decode_lossy(path.string()), os_error_text(errno)));
      }
      return utf8::decode_lossy(aside.string());
    }
    // EEXIST means the name is taken, so the loop goes on to ".unreadable-2", ".unreadable-3" and
    // so on; a different error ends the search.
    if (errno != EEXIST) {
      return unexpected(AppError::io(utf8::decode_lossy(path.string()), os_error_text(errno)));
    }
  }
  return unexpected(AppError::io(utf8::decode_lossy(path.string()), "no free name to set the record aside"));
}

}  // namespace

Result<Unit> store_record(const fs::path& path, const SaveRecord& record) {
  // An empty record is stored as no file at all, and a file already missing counts as done.
  if (record.files.empty()) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return unexpected(AppError::io(utf8::decode_lossy(path.string()), os_error_text(errno)));
    }
    return Unit{};
  }
  std::string bytes = encode(record);
  if (bytes.size() > kMaxRecordBytes) {
    return unexpected(AppError::io(utf8::decode_lossy(path.string()),
                                   "the save is too large to keep a record of; save fewer files at once"));
  }
  // The record holds full file contents, so mode 0600 limits it to its owner.
  auto stored = file_access::replace(path, bytes, 0600);
  if (!stored) return unexpected(io_at(path, stored.error()));
  return Unit{};
}

Result<LoadedRecord> load_record(const std::string& repo_path) {
  auto path = record_path(repo_path);
  if (!path) return unexpected(std::move(path).error());
  // One byte over the limit is enough to know it is too large.
  auto bytes = file_access::read_regular(*path, kMaxRecordBytes + 1);
  LoadedRecord loaded;
  if (!bytes) {
    if (bytes.error().kind == file_access::Failure::Kind::Os && bytes.error().error == ENOENT) {
      return loaded;
    }
    // A failed read says nothing about the contents, so the record stays where it is and the error
    // goes to the caller.
    if (bytes.error().kind == file_access::Failure::Kind::Os) return unexpected(io_at(*path, bytes.error()));
  } else {
    loaded.record = decode(*bytes);
    if (loaded.record) return loaded;
  }
  // Too large, not a regular file, or not a record: kept for whoever wants to look, out of the way.
  auto aside = set_aside(*path);
  if (!aside) return unexpected(std::move(aside).error());
  loaded.set_aside = std::move(*aside);
  return loaded;
}

// Reading can move the file: an undecodable record is set aside, its new name is dropped here, and
// the caller sees nullopt as if there had been no record.
Result<std::optional<SaveRecord>> read_record(const std::string& repo_path) {
  auto loaded = load_record(repo_path);
  if (!loaded) return unexpected(std::move(loaded).error());
  return std::move(loaded->record);
}

Result<Unit> keep_record(const std::string& repo_path, const std::vector<WrittenFile>& files) {
  auto path = record_path(repo_path);
  if (!path) return unexpected(std::move(path).error());
  auto earlier = read_record(repo_path);
  if (!earlier) return unexpected(std::move(earlier).error());
  SaveRecord record = earlier->value_or(SaveRecord{});
  for (const WrittenFile& file : files) {
    std::string key = git_path(file.path);
    auto same = std::find_if(record.files.begin(), record.files.end(),
                             [&](const WrittenFile& kept) { return kept.path == key; });
    if (same == record.files.end()) {
      record.files.push_back({key, file.before, file.written});
      continue;
    }
    // An unfinished run's file keeps what it held before that run, unless it changed since.
    if (file.before != std::optional<std::string>(same->written)) same->before = file.before;
    // `written` follows the newest run. With an entry "A before, B written", a run that finds B
    // and writes C leaves "A before, C written"; had the file been changed to X in between, the
    // entry would become "X before, C written".
    same->written = file.written;
  }
  return store_record(*path, record);
}

Result<Unit> forget_record(const std::string& repo_path) {
  auto path = record_path(repo_path);
  if (!path) return unexpected(std::move(path).error());
  // A record that does not exist counts as forgotten, so repeated calls succeed.
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
    return unexpected(AppError::io(utf8::decode_lossy(path->string()), os_error_text(errno)));
  }
  return Unit{};
}

Result<Unit> forget_committed(const std::string& repo_path, const std::vector<std::string>& committed) {
  auto path = record_path(repo_path);
  if (!path) return unexpected(std::move(path).error());
  auto record = read_record(repo_path);
  if (!record) return unexpected(std::move(record).error());
  if (!*record) return Unit{};
  std::vector<std::string> keys;
  // Normalised like the stored paths, or "./loc/de/a.json" would not find its entry.
  for (const std::string& file : committed) keys.push_back(git_path(file));
  std::erase_if((*record)->files, [&](const WrittenFile& file) {
    return std::find(keys.begin(), keys.end(), file.path) != keys.end();
  });
  // If no entry remains, this call deletes the record file.
  return store_record(*path, **record);
}

Result<Unit> write_locale_files(const std::string& repo_path,
                                const std::vector<save::WriteLocaleFile>& files) {
  save::RealSaveFs fs;
  return save::write_locale_files_with(
      repo_path, files, fs,
      [&](const std::vector<WrittenFile>& changes) { return keep_record(repo_path, changes); });
}

}  // namespace tolvane_lib::save_record
