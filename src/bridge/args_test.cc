/*
 * Runs small JSON argument objects through the argument descriptors and compares either the
 * decoded value or the full failure message. Most of the work is in run_cases: it decodes each
 * row's JSON for the command "cmd", turns the result back into JSON with a function the test
 * supplies, and compares that with the row's expected JSON. The last test calls decode_all
 * instead, to fix the order in which several arguments are read. Messages are compared word for
 * word, so a change of wording in the parsers or in decode shows up here.
 */
#include "bridge/args.h"

#include <gtest/gtest.h>

namespace tolvane_lib::args {
namespace {

using nlohmann::json;

// One argument value and what decoding it as `key` of command `cmd` yields: either the value's
// JSON form (ok) or the exact message.
struct Case {
  const char* label;
  const char* args;  // the argument object as JSON text
  bool ok;
  // A plain pointer, so a message built at run time must live in a named string until run_cases
  // returns.
  const char* want;  // decoded value as JSON text, or the failure message
};

// `to_json` bridges the gap between a C++ type and the JSON text in the table, so one loop serves
// every argument type. It is called only for rows that should decode.
template <class T, class ToJson>
void run_cases(const Arg<T>& arg, const std::vector<Case>& cases, ToJson to_json) {
  for (const Case& c : cases) {
    auto got = decode(json::parse(c.args), "cmd", arg);
    // This has to be an assertion that stops: the lines below read the value or the error
    // according to `c.ok`, which is valid only when the outcome matched. A mismatch therefore also
    // skips the remaining rows. The message asks `got` first because a result that unexpectedly
    // decoded has no error to print.
    ASSERT_EQ(got.has_value(), c.ok) << c.label << ": " << (got ? "" : got.error());
    if (c.ok) {
      EXPECT_EQ(to_json(*got), json::parse(c.want)) << c.label;
    } else {
      EXPECT_EQ(got.error(), c.want) << c.label;
    }
  }
}

// For types that the JSON library converts by itself. The type is spelled out at the call, as in
// plain<bool>, because a template name alone gives run_cases nothing to deduce from.
json plain(const auto& v) { return json(v); }

// Absent and null fail at different stages. decode reports a missing key before any parser runs,
// whereas null reaches parse_text and is reported as a wrong type. An argument list given as []
// has no members, so it reads as a missing key too.
TEST(ArgsTest, Text) {
  run_cases(text("repoPath"),
            {
                {"string", R"({"repoPath":"/r"})", true, R"("/r")"},
                {"empty string", R"({"repoPath":""})", true, R"("")"},
                {"missing", R"({})", false,
                 "invalid args `repoPath` for command `cmd`: command cmd missing required key repoPath"},
                {"keys are case-sensitive", R"({"repopath":"/r"})", false,
                 "invalid args `repoPath` for command `cmd`: command cmd missing required key repoPath"},
                {"snake_case key is not the camelCase one", R"({"repo_path":"/r"})", false,
                 "invalid args `repoPath` for command `cmd`: command cmd missing required key repoPath"},
                {"null", R"({"repoPath":null})", false,
                 "invalid args `repoPath` for command `cmd`: invalid type: null, expected a string"},
                {"number", R"({"repoPath":5})", false,
                 "invalid args `repoPath` for command `cmd`: invalid type: integer `5`, expected a string"},
                {"argument object not an object", R"([])", false,
                 "invalid args `repoPath` for command `cmd`: command cmd missing required key repoPath"},
            },
            plain<std::string>);
}

// Nothing is coerced: the string "true" and the number 1 are refused just like null, and each
// message shows the value that was received.
TEST(ArgsTest, BooleanIsStrict) {
  run_cases(boolean("setUpstream"),
            {
                {"true", R"({"setUpstream":true})", true, "true"},
                {"false", R"({"setUpstream":false})", true, "false"},
                {"string true", R"({"setUpstream":"true"})", false,
                 "invalid args `setUpstream` for command `cmd`: invalid type: string \"true\", expected a boolean"},
                {"one", R"({"setUpstream":1})", false,
                 "invalid args `setUpstream` for command `cmd`: invalid type: integer `1`, expected a boolean"},
                {"null", R"({"setUpstream":null})", false,
                 "invalid args `setUpstream` for command `cmd`: invalid type: null, expected a boolean"},
            },
            plain<bool>);
}

// The rows cover the three ways the JSON library stores a number. 4294967296 arrives as unsigned,
// -1 as signed, and 80.0 or 1e2 as floating point, where being whole is what decides: 1e2 gives
// 100 and 1.5 is refused.
TEST(ArgsTest, Unsigned32) {
  const std::string prefix = "invalid args `limit` for command `cmd`: ";
  const std::string expected = ", expected an unsigned 32-bit integer";
  const std::string too_big = prefix + "invalid value: integer `4294967296`" + expected;
  const std::string negative = prefix + "invalid value: integer `-1`" + expected;
  const std::string fraction = prefix + "invalid type: floating point `1.5`" + expected;
  // The value is whole, so it passes the fraction test and fails on range, giving "invalid value"
  // where 1.5 gives "invalid type".
  const std::string big_float = prefix + "invalid value: floating point `4294967296.0`" + expected;
  const std::string text = prefix + "invalid type: string \"80\"" + expected;
  run_cases(u32("limit"),
            {
                {"zero", R"({"limit":0})", true, "0"},
                {"typical", R"({"limit":100})", true, "100"},
                {"max", R"({"limit":4294967295})", true, "4294967295"},
                {"whole float", R"({"limit":80.0})", true, "80"},
                {"whole float in exponent form", R"({"limit":1e2})", true, "100"},
                {"max as float", R"({"limit":4294967295.0})", true, "4294967295"},
                {"max plus one", R"({"limit":4294967296})", false, too_big.c_str()},
                {"minus one", R"({"limit":-1})", false, negative.c_str()},
                {"fraction", R"({"limit":1.5})", false, fraction.c_str()},
                {"whole float too big", R"({"limit":4294967296.0})", false, big_float.c_str()},
                {"numeric string", R"({"limit":"80"})", false, text.c_str()},
            },
            plain<uint32_t>);
}

TEST(ArgsTest, OptionalText) {
  // None becomes JSON null. A decoded string can never turn into null, so the two outcomes stay
  // distinct in the table without any wrapping.
  auto to_json = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  run_cases(optional_text("base"),
            {
                {"missing is none", R"({})", true, "null"},
                {"null is none", R"({"base":null})", true, "null"},
                {"string", R"({"base":"main"})", true, R"("main")"},
                {"empty string is a value", R"({"base":""})", true, R"("")"},
                {"number", R"({"base":1})", false,
                 "invalid args `base` for command `cmd`: invalid type: integer `1`, expected a string or null"},
            },
            to_json);
}

// The value is handed through unchanged, so the rows check just what counts as none. The object
// row lists its members in another order than the input, which is fine because JSON objects
// compare by content.
TEST(ArgsTest, OptionalJson) {
  auto to_json = [](const std::optional<json>& v) {
    return v ? json::array({*v}) : json(nullptr);  // wrapped so a value can't pass for none
  };
  run_cases(optional_json("fields"),
            {
                {"missing is none", R"({})", true, "null"},
                {"null is none", R"({"fields":null})", true, "null"},
                {"object", R"({"fields":{"b":1,"a":[true]}})", true, R"([{"a":[true],"b":1}])"},
                {"false is a value", R"({"fields":false})", true, "[false]"},
            },
            to_json);
}

// The whole list fails when one element does: in ["a",2] the good "a" is not returned, and the
// message names index 1, counted from zero.
TEST(ArgsTest, ListOfTexts) {
  run_cases(texts("files"),
            {
                {"empty", R"({"files":[]})", true, "[]"},
                {"two", R"({"files":["a","b"]})", true, R"(["a","b"])"},
                {"not a list", R"({"files":"a"})", false,
                 "invalid args `files` for command `cmd`: invalid type: string \"a\", expected a sequence of strings"},
                {"bad element", R"({"files":["a",2]})", false,
                 "invalid args `files` for command `cmd`: invalid type: integer `2`, expected a string at index 1"},
            },
            plain<std::vector<std::string>>);
}

TEST(ArgsTest, ListOfPairs) {
  auto to_json = [](const std::vector<std::pair<std::string, std::string>>& v) {
    // Starting from an explicit array makes an empty list come out as [], since a default json
    // would be null and fail the "empty" row.
    json out = json::array();
    for (const auto& [a, b] : v) out.push_back({a, b});
    return out;
  };
  const std::string prefix = "invalid args `projectLocaleDirs` for command `cmd`: ";
  const std::string three = prefix + "invalid length 3, expected a pair of strings at index 0";
  // The index is 1 because the first pair in that row is good, which shows that the position
  // follows the failing element.
  const std::string one = prefix + "invalid length 1, expected a pair of strings at index 1";
  const std::string not_pair = prefix + "invalid type: string \"a\", expected a pair of strings at index 0";
  // The bad part is the second string of the pair, yet the message says index 0, the place of the
  // pair in the list.
  const std::string bad_part = prefix + "invalid type: null, expected a string at index 0";
  run_cases(text_pairs("projectLocaleDirs"),
            {
                {"empty", R"({"projectLocaleDirs":[]})", true, "[]"},
                {"two pairs", R"({"projectLocaleDirs":[["web","locales"],["app","i18n"]]})", true,
                 R"([["web","locales"],["app","i18n"]])"},
                {"three strings", R"({"projectLocaleDirs":[["a","b","c"]]})", false, three.c_str()},
                {"one string", R"({"projectLocaleDirs":[["a","b"],["a"]]})", false, one.c_str()},
                {"element not a list", R"({"projectLocaleDirs":["a"]})", false, not_pair.c_str()},
                {"null inside", R"({"projectLocaleDirs":[["a",null]]})", false, bad_part.c_str()},
            },
            to_json);
}

// A level may come as a name or as an object with one null member, and {"error":null} must give
// the same result as "error". Names are case-sensitive, so "INFO" and "Info" are as unknown as
// "fatal".
TEST(ArgsTest, FrontendLogLevel) {
  // Comparing the enum's number also ties Trace to Error to the values 0 to 4, so reordering the
  // enum breaks these rows.
  auto to_json = [](logging::Level l) { return json(static_cast<int>(l)); };
  const std::string prefix = "invalid args `level` for command `cmd`: ";
  const std::string variants = ", expected one of `trace`, `debug`, `info`, `warn`, `error`";
  const std::string fatal = prefix + "unknown variant `fatal`" + variants;
  const std::string upper = prefix + "unknown variant `INFO`" + variants;
  const std::string title = prefix + "unknown variant `Info`" + variants;
  const std::string number = prefix + "invalid type: integer `2`, expected a log level name";
  // Both members in this row are valid level names holding null, so the count alone causes the
  // failure.
  const std::string two = prefix +
                          "invalid value: map with 2 members, expected a map with a single key naming a log level";
  const std::string empty = prefix +
                            "invalid value: map with 0 members, expected a map with a single key naming a log level";
  const std::string non_null = prefix + "invalid type: integer `1`, expected unit variant `error`";
  // The same text as for the plain string "fatal", since both forms look the name up in one table
  // and share its message.
  const std::string unknown_key = prefix + "unknown variant `fatal`" + variants;
  run_cases(log_level("level"),
            {
                {"trace", R"({"level":"trace"})", true, "0"},
                {"debug", R"({"level":"debug"})", true, "1"},
                {"info", R"({"level":"info"})", true, "2"},
                {"warn", R"({"level":"warn"})", true, "3"},
                {"error", R"({"level":"error"})", true, "4"},
                {"unit variant object", R"({"level":{"error":null}})", true, "4"},
                {"fatal", R"({"level":"fatal"})", false, fatal.c_str()},
                {"upper case", R"({"level":"INFO"})", false, upper.c_str()},
                {"title case", R"({"level":"Info"})", false, title.c_str()},
                {"number", R"({"level":2})", false, number.c_str()},
                {"object with two members", R"({"level":{"error":null,"warn":null}})", false, two.c_str()},
                {"empty object", R"({"level":{}})", false, empty.c_str()},
                {"object with a value", R"({"level":{"error":1}})", false, non_null.c_str()},
                {"object naming no level", R"({"level":{"fatal":null}})", false, unknown_key.c_str()},
            },
            to_json);
}

// The rows walk through the checks in parse_channel: prefix, presence of digits, digits only, and
// the 32-bit limit, with 4294967295 as the last id accepted.
TEST(ArgsTest, Channel) {
  auto to_json = [](ChannelId c) { return json(c.id); };
  const std::string prefix = "invalid args `onEvent` for command `cmd`: ";
  auto bad = [&](const char* text) {
    return prefix + "invalid value: string \"" + text + "\", expected a channel handle";
  };
  const std::string no_id = bad("__CHANNEL__:");
  const std::string letters = bad("__CHANNEL__:12a");
  // The minus sign is refused as a non-digit, so no negative id is ever computed.
  const std::string negative = bad("__CHANNEL__:-1");
  const std::string too_big = bad("__CHANNEL__:4294967296");
  const std::string other = bad("channel:1");
  // A bare 7 is no string, so it is a wrong type; the failures built with `bad` are strings with
  // unusable content.
  const std::string number = prefix + "invalid type: integer `7`, expected a channel handle";
  run_cases(channel("onEvent"),
            {
                {"id", R"({"onEvent":"__CHANNEL__:7"})", true, "7"},
                {"max id", R"({"onEvent":"__CHANNEL__:4294967295"})", true, "4294967295"},
                {"no id", R"({"onEvent":"__CHANNEL__:"})", false, no_id.c_str()},
                {"letters", R"({"onEvent":"__CHANNEL__:12a"})", false, letters.c_str()},
                {"negative", R"({"onEvent":"__CHANNEL__:-1"})", false, negative.c_str()},
                {"too big", R"({"onEvent":"__CHANNEL__:4294967296"})", false, too_big.c_str()},
                {"wrong prefix", R"({"onEvent":"channel:1"})", false, other.c_str()},
                {"bare number", R"({"onEvent":7})", false, number.c_str()},
            },
            to_json);
}

struct WriteFile {
  std::string path;
  std::string contents;
};

// Stands in for a subsystem's own parser: it returns a bare reason and leaves the key and command
// to decode. The fields are checked in order, so {} would be reported for `path` alone.
Expected<WriteFile, std::string> parse_write_file(const json& v) {
  // This check must come first. member returns nullptr for anything but an object, so [] would
  // otherwise be reported as a missing `path` instead of a wrong type.
  if (!v.is_object()) return unexpected(invalid_type(v, "struct WriteLocaleFile"));
  auto path = member(v, "path");
  if (path == nullptr) return unexpected(std::string("missing field `path`"));
  auto contents = member(v, "contents");
  if (contents == nullptr) return unexpected(std::string("missing field `contents`"));
  return WriteFile{path->get<std::string>(), contents->get<std::string>()};
}

TEST(ArgsTest, RecordHookGivesItsOwnReason) {
  auto to_json = [](const WriteFile& f) { return json{{"path", f.path}, {"contents", f.contents}}; };
  // WriteFile is named explicitly because it cannot be deduced from a function pointer through the
  // std::function parameter. In the "missing record" row the hook never runs, as decode reports
  // the absent key itself.
  run_cases(record<WriteFile>("file", &parse_write_file),
            {
                {"record", R"({"file":{"path":"a","contents":"{}"}})", true,
                 R"({"path":"a","contents":"{}"})"},
                {"missing field", R"({"file":{"path":"a"}})", false,
                 "invalid args `file` for command `cmd`: missing field `contents`"},
                {"missing record", R"({})", false,
                 "invalid args `file` for command `cmd`: command cmd missing required key file"},
                {"wrong type", R"({"file":[]})", false,
                 "invalid args `file` for command `cmd`: invalid type: sequence, expected struct WriteLocaleFile"},
            },
            to_json);
}

TEST(ArgsTest, DecodeAllStopsAtTheFirstFailureInDeclaredOrder) {
  // The order of this tuple is the order of decoding, and its element types give the result type,
  // here a tuple of string, bool and uint32_t.
  auto specs = std::tuple{text("owner"), boolean("includeArchived"), u32("limit")};
  struct OrderCase {
    const char* args;
    const char* error;  // nullptr: decodes
  };
  // {"limit":-1} has three faults, yet `owner` alone is reported because it is declared first; the
  // order of keys in the JSON plays no part. The first row's "extra" member is ignored, since only
  // declared keys are looked up.
  const OrderCase cases[] = {
      {R"({"owner":"acme","includeArchived":false,"limit":5,"extra":[1]})", nullptr},
      {R"({})",
       "invalid args `owner` for command `list`: command list missing required key owner"},
      {R"({"limit":-1})",
       "invalid args `owner` for command `list`: command list missing required key owner"},
      {R"({"owner":"acme","limit":"x"})",
       "invalid args `includeArchived` for command `list`: command list missing required key includeArchived"},
      {R"({"owner":"acme","includeArchived":true,"limit":1.5})",
       "invalid args `limit` for command `list`: invalid type: floating point `1.5`, expected an unsigned 32-bit integer"},
  };
  for (const OrderCase& c : cases) {
    auto got = decode_all(json::parse(c.args), "list", specs);
    if (c.error == nullptr) {
      ASSERT_TRUE(got.has_value()) << c.args << ": " << got.error();
      // The expected values are fixed here, so another row that decodes would have to carry the
      // same three.
      EXPECT_EQ(*got, std::make_tuple(std::string("acme"), false, uint32_t{5}));
    } else {
      ASSERT_FALSE(got.has_value()) << c.args;
      EXPECT_EQ(got.error(), c.error) << c.args;
    }
  }
}

}  // namespace
}  // namespace tolvane_lib::args
