#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/logging.h"

namespace tolvane_lib::logging {

/// Threshold value meaning "nothing passes"; one above the most severe level.
inline constexpr int kOff = static_cast<int>(Level::Error) + 1;

/// Which events pass, decided per target. Built once and never changed afterwards.
///
/// Directives are separated by ",": a bare level ("debug") covers every target, and
/// "target=level" covers that target and the module paths below it ("a::b" covers "a::b::c",
/// not "a::bc"). Levels are trace, debug, info, warn, error or off, in any letter case.
/// The most specific covering directive decides; an event no directive covers does not pass.
class Filter {
 public:
  /// The filter for a set variable's text, or nullopt when any directive does not parse.
  /// Empty text (or only separators) gives a filter without directives.
  static std::optional<Filter> parse(std::string_view text);

  /// The filter for the variable's value: unset, invalid UTF-8 or unparsable gives "info".
  static Filter from_variable(const std::optional<std::string>& value);

  /// True when an event at `level` from `target` passes.
  bool passes(Level level, std::string_view target) const;

  /// The lowest level any directive lets through, as an int; kOff when none does.
  int threshold() const { return threshold_; }

 private:
  struct Directive {
    std::string target;  // empty: every target
    int level;           // lowest passing level; kOff for "off"
  };
  std::vector<Directive> directives_;
  int threshold_ = kOff;
};

/// The level named `name` (case-insensitive) as an int, kOff for "off", or nullopt.
std::optional<int> parse_level_name(std::string_view name);

}  // namespace tolvane_lib::logging
