/*
 * Turns an instant into UTC calendar text using the chrono calendar types. now_text hands the
 * clock's reading to the time_point overload, which splits it into whole seconds and a remainder
 * for the two-argument utc_text, where the range check and the writing happen.
 */
#include "base/rfc3339.h"

#include <cstdio>

namespace tolvane_lib::rfc3339 {

using namespace std::chrono;

std::string utc_text(sys_seconds seconds, nanoseconds subsecond) {
  // Fold a subsecond outside [0, 1 s) into the seconds so both parts are normalised.
  seconds += floor<std::chrono::seconds>(subsecond);
  // Has to come after the seconds are adjusted, since that step needs the original value: 0 s with
  // -750 ms becomes -1 s with 250 ms.
  subsecond -= floor<std::chrono::seconds>(subsecond);

  // Checked on the day count: year_month_day cannot represent every instant of sys_seconds.
  constexpr sys_days kFirst = sys_days{year{0} / January / 1};
  constexpr sys_days kLast = sys_days{year{9999} / December / 31};
  const sys_days day = floor<days>(seconds);
  if (day < kFirst || day > kLast) return "";

  const year_month_day ymd{day};
  // The day was rounded down, so this remainder is not negative: second -1 gives day -1 and 86399
  // s, hence 23:59:59.
  const hh_mm_ss<std::chrono::seconds> hms{seconds - day};
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                        static_cast<int>(hms.seconds().count()));
  std::string out(buf, static_cast<std::size_t>(n));
  if (subsecond.count() != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, "%09lld", static_cast<long long>(subsecond.count()));
    std::string digits(frac);
    // 120000000 becomes "12", while 1 ns keeps its leading zeros as "000000001". The nonzero check
    // guarantees a digit remains after the point.
    digits.erase(digits.find_last_not_of('0') + 1);
    out += "." + digits;
  }
  out += "Z";
  return out;
}

std::string utc_text(system_clock::time_point instant) {
  const auto whole = floor<std::chrono::seconds>(instant);
  return utc_text(sys_seconds{whole.time_since_epoch()}, duration_cast<nanoseconds>(instant - whole));
}

std::string now_text() { return utc_text(system_clock::now()); }

}  // namespace tolvane_lib::rfc3339
