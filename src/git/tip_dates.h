#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvane_lib::branches {

/// A tip's committer date: the strict ISO 8601 text and the same instant in seconds.
struct TipDate {
  std::string text;
  std::optional<long long> seconds;

  bool operator==(const TipDate&) const = default;
};

/// Where a TipDateCache keeps its dates between runs of the app. Abstract so tests can fail
/// its reads and writes; the real one is TipDateFileOnDisk.
class TipDateFile {
 public:
  virtual ~TipDateFile() = default;
  /// The kept text; nullopt when there is none or it cannot be read.
  virtual std::optional<std::string> read() = 0;
  /// Adds `lines` after the kept text; false when they could not be written.
  virtual bool append(std::string_view lines) = 0;
  /// Replaces the kept text with `lines`; false when it could not be written.
  virtual bool replace(std::string_view lines) = 0;
};

/// One file, its folder created when missing.
class TipDateFileOnDisk final : public TipDateFile {
 public:
  explicit TipDateFileOnDisk(std::filesystem::path path) : path_(std::move(path)) {}
  std::optional<std::string> read() override;
  bool append(std::string_view lines) override;
  bool replace(std::string_view lines) override;

 private:
  std::filesystem::path path_;
};

/// The file of the app's kept tip dates, relative to the application data folder.
inline constexpr const char* kTipDatesFile = "tip-dates.txt";

/// One kept date: "<tip>|<date text>|<seconds>\n" (seconds empty when git printed none).
std::string tip_date_line(std::string_view tip, const TipDate& date);

/// The dates of a kept text, by tip, in the order written (a later line of one tip wins); a
/// line that is not three "|"-separated fields with a tip and whole seconds (or none), a torn
/// last line included, is skipped.
std::vector<std::pair<std::string, TipDate>> read_tip_date_lines(std::string_view text);

/// Committer dates by object id, shared by the listings of every repository: an object id
/// names one commit, whose date never changes, so each tip is dated once. Holds at most
/// `capacity` tips; past that it starts afresh. With a file (`keep_in`), it starts from the
/// dates the file holds (read on first use) and writes every date it learns there, so a later
/// run of the app dates none of them again. Safe to use from several threads.
class TipDateCache {
 public:
  explicit TipDateCache(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}
  ~TipDateCache();
  TipDateCache(const TipDateCache&) = delete;
  TipDateCache& operator=(const TipDateCache&) = delete;
  static constexpr std::size_t kDefaultCapacity = 50000;

  /// Keeps the dates in `file` from now on; the file is read on the next find or add.
  void keep_in(std::unique_ptr<TipDateFile> file);
  /// Reads the kept file now on a thread of its own, so that the first listing of a run finds
  /// the dates ready instead of reading them on its way; a find or add meanwhile waits for it.
  void load_in_background();

  std::optional<TipDate> find(const std::string& tip);
  void add(const std::string& tip, TipDate date);
  /// Adds every date, then writes the new ones to the file in one go.
  void add_all(const std::vector<std::pair<std::string, TipDate>>& dates);
  std::size_t size();

  /// The cache the list_branches command uses.
  static TipDateCache& shared();

 private:
  void load_locked();
  /// Adds one date; true when it was not held with that value. Starting afresh sets `restarted_`.
  bool add_locked(const std::string& tip, TipDate date);
  void write_locked(const std::string& lines);

  std::size_t capacity_;
  std::mutex mu_;
  std::unordered_map<std::string, TipDate> dates_;
  std::unique_ptr<TipDateFile> file_;
  bool loaded_ = true;
  bool restarted_ = false;
  std::thread loader_;
};

}  // namespace tolvane_lib::branches
