/*
 * Checks the UTC text against fixed instants and against the running clock. A table drives the
 * two-argument overload through fractions, leap days, negative inputs and both ends of the year
 * range; the second test covers the time_point overload and now_text.
 */
#include "base/rfc3339.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tolvane_lib::rfc3339 {
namespace {

using namespace std::chrono;

TEST(Rfc3339UtcText, WritesRfc3339InUtc) {
  struct Case {
    int64_t seconds;
    int64_t nanos;
    std::string expected;
  };
  // The 1900 row counts back 70 years of 365 days plus the 17 leap days from 1904 to 1968. The
  // rows around -62167219200 and 253402300799 sit on the first and last accepted second, so one
  // step beyond must give an empty string.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00Z"},
      {1714555800, 0, "2024-05-01T09:30:00Z"},
      {1714555800, 120'000'000, "2024-05-01T09:30:00.12Z"},
      {1714555800, 123'456'789, "2024-05-01T09:30:00.123456789Z"},
      {1714555800, 1, "2024-05-01T09:30:00.000000001Z"},
      {1714555800, 500'000'000, "2024-05-01T09:30:00.5Z"},
      {1709164800, 0, "2024-02-29T00:00:00Z"},
      {951868799, 0, "2000-02-29T23:59:59Z"},
      {-1, 0, "1969-12-31T23:59:59Z"},
      {-1, 250'000'000, "1969-12-31T23:59:59.25Z"},
      {0, -750'000'000, "1969-12-31T23:59:59.25Z"},
      {-86400LL * 365 * 70 - 17 * 86400, 0, "1900-01-01T00:00:00Z"},
      {-62167219200LL, 0, "0000-01-01T00:00:00Z"},
      {-62167219200LL - 1, 0, ""},
      {253402300799LL, 999'999'999, "9999-12-31T23:59:59.999999999Z"},
      {253402300800LL, 0, ""},
      {INT64_MAX / 2, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utc_text(sys_seconds{seconds{c.seconds}}, nanoseconds{c.nanos}), c.expected)
        << c.seconds << "s + " << c.nanos << "ns";
  }
}

TEST(Rfc3339UtcText, TimePointsKeepTheirSubsecondPart) {
  const auto at = system_clock::time_point{} + seconds{1714555800} + milliseconds{120};
  EXPECT_EQ(utc_text(at), "2024-05-01T09:30:00.12Z");
  const auto before_1970 = system_clock::time_point{} - milliseconds{1};
  EXPECT_EQ(utc_text(before_1970), "1969-12-31T23:59:59.999Z");

  const auto before = floor<seconds>(system_clock::now());
  const std::string now = now_text();
  const auto after = system_clock::now();
  // The shortest valid text is 19 characters plus Z; stopping here keeps back() and substr() off a
  // shorter string.
  ASSERT_GE(now.size(), 20u);
  EXPECT_EQ(now.back(), 'Z');
  // The clock moves, so compare the whole seconds against the formatted bounds.
  EXPECT_GE(now.substr(0, 19), utc_text(before).substr(0, 19)) << now;
  // String order equals time order here because the fields run from year to second, zero-padded to
  // fixed widths.
  EXPECT_LE(now.substr(0, 19), utc_text(after).substr(0, 19)) << now;
}

}  // namespace
}  // namespace tolvane_lib::rfc3339
