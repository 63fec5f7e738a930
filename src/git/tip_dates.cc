/*
 * Keeps commit dates in a map and mirrors them to a text file. Each find, add or size call takes
 * mu_ and runs load_locked first, which reads the file once and replays its lines into the map.
 * add_all gathers a line for each date that changed the map and hands them to write_locked, which
 * appends them or, while restarted_ is set, rewrites the file from the map. The *_locked methods
 * expect mu_ to be held already.
 */
#include "git/tip_dates.h"

#include <fcntl.h>

#include <charconv>
#include <system_error>

#include "base/file_access.h"
#include "base/text.h"

namespace tolvane_lib::branches {

namespace {

/// A kept file holds at most the cache's capacity of lines, some 80 bytes each.
constexpr std::size_t kMaxFileBytes = 32 * 1024 * 1024;

bool make_folder(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  return !ec;
}

}  // namespace

std::optional<std::string> TipDateFileOnDisk::read() {
  auto bytes = file_access::read_regular(path_, kMaxFileBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool TipDateFileOnDisk::append(std::string_view lines) {
  if (!make_folder(path_)) return false;
  // O_CREAT makes the file but not its folder, so the folder comes first. O_NOFOLLOW refuses a
  // symbolic link in the file's place.
  file_access::Fd fd(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  return fd && file_access::write_all(fd.get(), lines) == 0;
}

bool TipDateFileOnDisk::replace(std::string_view lines) {
  return make_folder(path_) && file_access::replace(path_, lines).has_value();
}

std::string tip_date_line(std::string_view tip, const TipDate& date) {
  std::string line;
  // The 24 covers two bars, the line break and the 20 characters of the longest 64-bit number.
  line.reserve(tip.size() + date.text.size() + 24);
  line += tip;
  line += '|';
  line += date.text;
  line += '|';
  if (date.seconds) line += std::to_string(*date.seconds);
  line += '\n';
  return line;
}

std::vector<std::pair<std::string, TipDate>> read_tip_date_lines(std::string_view text) {
  std::vector<std::pair<std::string, TipDate>> out;
  // A last line without its break may be a torn write.
  if (!text.empty() && text.back() != '\n') text = text.substr(0, text.rfind('\n') + 1);
  for (std::string_view line : text::split_lines(text)) {
    size_t first = line.find('|');
    if (first == 0 || first == std::string_view::npos) continue;
    size_t second = line.find('|', first + 1);
    if (second == std::string_view::npos || line.find('|', second + 1) != std::string_view::npos) continue;
    std::string_view seconds_text = line.substr(second + 1);
    std::optional<long long> seconds;
    if (!seconds_text.empty()) {
      long long value = 0;
      auto parsed = std::from_chars(seconds_text.data(), seconds_text.data() + seconds_text.size(), value);
      // from_chars stops at the first character that is no digit: "1x" parses as 1 with the end
      // pointer left on x, so both the error and the end must be tested.
      if (parsed.ec != std::errc() || parsed.ptr != seconds_text.data() + seconds_text.size()) continue;
      seconds = value;
    }
    out.emplace_back(std::string(line.substr(0, first)),
                     TipDate{std::string(line.substr(first + 1, second - first - 1)), seconds});
  }
  return out;
}

void TipDateCache::keep_in(std::unique_ptr<TipDateFile> file) {
  std::lock_guard lock(mu_);
  file_ = std::move(file);
  // loaded_ starts true, so a cache without a file never reads through file_; clearing it here
  // makes the next call load.
  loaded_ = false;
}

TipDateCache::~TipDateCache() {
  // Destroying a joinable thread ends the program, and the loader uses the members until it
  // finishes.
  if (loader_.joinable()) loader_.join();
}

void TipDateCache::load_in_background() {
  std::lock_guard lock(mu_);
  // A finished thread stays joinable until joined, so a cache starts at most one loader.
  if (loaded_ || loader_.joinable()) return;
  loader_ = std::thread([this] {
    std::lock_guard held(mu_);
    load_locked();
  });
}

void TipDateCache::load_locked() {
  if (loaded_) return;
  // Set before the read, so a failed read is not tried again.
  loaded_ = true;
  std::optional<std::string> text = file_->read();
  // Without a readable file the next write starts one afresh.
  if (!text) {
    restarted_ = true;
    return;
  }
  // Going through add_locked applies the capacity too: with room for 2, lines a, b, c leave only
  // c, and restarted_ makes the next write cut the file back.
  for (auto& [tip, date] : read_tip_date_lines(*text)) add_locked(tip, std::move(date));
  // Lines appended after a torn one would be joined to it.
  if (!text->empty() && text->back() != '\n') restarted_ = true;
}

bool TipDateCache::add_locked(const std::string& tip, TipDate date) {
  auto held = dates_.find(tip);
  if (held != dates_.end()) {
    if (held->second == date) return false;
    held->second = std::move(date);
    return true;
  }
  // Only a new tip gets here; a changed date for a held tip never empties the map.
  if (dates_.size() >= capacity_) {
    dates_.clear();
    restarted_ = true;
  }
  dates_.emplace(tip, std::move(date));
  return true;
}

void TipDateCache::write_locked(const std::string& lines) {
  if (!file_) return;
  // Here `lines` is ignored: it may name tips dropped when the map was emptied midway through a
  // batch. The rewrite happens even when nothing new was learnt.
  if (restarted_) {
    std::string all;
    for (const auto& [tip, date] : dates_) all += tip_date_line(tip, date);
    // Should the write fail, the next one tries afresh again.
    restarted_ = !file_->replace(all);
  } else if (!lines.empty()) {
    // A file that missed lines only dates those tips once more in a later run.
    (void)file_->append(lines);
  }
}

std::optional<TipDate> TipDateCache::find(const std::string& tip) {
  std::lock_guard lock(mu_);
  load_locked();
  auto found = dates_.find(tip);
  if (found == dates_.end()) return std::nullopt;
  return found->second;
}

void TipDateCache::add(const std::string& tip, TipDate date) { add_all({{tip, std::move(date)}}); }

void TipDateCache::add_all(const std::vector<std::pair<std::string, TipDate>>& dates) {
  std::lock_guard lock(mu_);
  load_locked();
  std::string lines;
  for (const auto& [tip, date] : dates) {
    if (add_locked(tip, date)) lines += tip_date_line(tip, date);
  }
  write_locked(lines);
}

std::size_t TipDateCache::size() {
  std::lock_guard lock(mu_);
  load_locked();
  return dates_.size();
}

TipDateCache& TipDateCache::shared() {
  static TipDateCache cache;
  return cache;
}

}  // namespace tolvane_lib::branches
