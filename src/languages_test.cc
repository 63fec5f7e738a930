#include "languages.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane_lib::languages {
namespace {

struct Case {
  std::string name;
  bool expected;
};

TEST(IsLanguageCode, Table) {
  const Case cases[] = {
      // Accepted: a bare language, language + region/script/numeric area, both length bounds.
      {"en", true},
      {"de", true},
      {"EN", true},
      {"pt-BR", true},
      {"zh-Hant", true},
      {"es-419", true},
      {"abcdefgh", true},
      {"ab-cdefgh", true},
      {"ab-cdefgh1", true},
      {"ab-12345678", true},
      {"ab-12", true},
      // Rejected: wrong lengths, empty parts, a third part, other characters.
      {"", false},
      {"e", false},
      {"abcdefghi", false},
      {"en-", false},
      {"-en", false},
      {"en--US", false},
      {"en-U", false},
      {"ab-cdefgh123", false},
      {"en-US-x", false},
      {"sr-Latn-RS", false},
      {"en_US", false},
      {"_common", false},
      {"e1", false},
      {"12", false},
      {"en-U$", false},
      {"en US", false},
      {"en.json", false},
      {".git", false},
      {"node_modules", false},
      {"\xc3\xa9n", false},  // "én": non-ASCII letter
      {"en-\xc3\xa9t", false},
      {std::string("en\0", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_language_code(c.name), c.expected) << "name: \"" << c.name << "\"";
  }
}

}  // namespace
}  // namespace tolvane_lib::languages
