/*
 * Feeds well-formed and ill-formed byte strings to both decoders and to the validity check. The
 * case name goes into each failure message, since the raw bytes would be hard to read there.
 */
#include "base/utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace tolvane_lib::utf8 {
namespace {

// The number of marks depends on where a sequence breaks. "\xE2\x82" is one unfinished sequence
// and gives one, but in "\xE0\x80\xAF" the second byte is below 0xA0, so each of the three bytes
// gets its own.
TEST(Utf8, DecodeLossyReplacesEachMaximalInvalidSubpart) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const std::string R = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"ascii", "plain text", "plain text"},
      {"empty", "", ""},
      {"valid_multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"nul_is_valid", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"bad_lead_byte", "\xFF", R},
      {"lone_continuations", "\x80\x80", R + R},
      {"truncated_two_byte_at_end", "ab\xC3", "ab" + R},
      {"truncated_three_byte_at_end", "\xE2\x82", R},
      {"truncated_three_byte_then_ascii", "\xE2\x82" "A", R + "A"},
      {"truncated_four_byte", "\xF0\x9F\x98", R},
      {"overlong_two_byte", "\xC0\xAF", R + R},
      {"overlong_three_byte", "\xE0\x80\xAF", R + R + R},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"above_max_code_point", "\xF4\x90\x80\x80", R + R + R + R},
      {"lead_beyond_f4", "\xF5\x80", R + R},
      {"mixed_truncations", "a\xF1\x80\x80\xE1\x80\xC2" "b", "a" + R + R + R + "b"},
      {"after_long_ascii_run", "abcdefghijklmnop\xFFqrstuvwxyz0123", "abcdefghijklmnop" + R + "qrstuvwxyz0123"},
      {"valid_after_invalid", "\xFF\xC3\xA9", R + "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_lossy(c.bytes), c.text) << c.name;
    EXPECT_EQ(decode_lossy_owned(c.bytes), c.text) << c.name;
    // Decoding changes ill-formed bytes and leaves well-formed ones alone, so input equal to the
    // expected text means valid input.
    EXPECT_EQ(is_valid(c.bytes), c.bytes == c.text) << c.name;
  }
}

}  // namespace
}  // namespace tolvane_lib::utf8
