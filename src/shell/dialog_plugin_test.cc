/*
 * Checks how dialog arguments become typed requests, and how extensions and chosen paths become
 * patterns and answers. No dialog is shown: the tests call the free functions and inspect what
 * they return. Both request tests first compare accepted arguments field by field, then run a
 * table of refused ones and search each error for a telling piece of text, so the full wording
 * stays free to change.
 */
#include "shell/dialog_plugin.h"

#include <gtest/gtest.h>

namespace tolvane_lib::shell {
namespace {

using nlohmann::json;

TEST(DialogRequests, MessageArguments) {
  auto plain = parse_message_request({{"message", "Saved."}});
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->message, "Saved.");
  EXPECT_EQ(plain->title, "tolvane");
  EXPECT_EQ(plain->kind, MessageKind::Info);
  EXPECT_EQ(plain->buttons, MessageButtons::Ok);

  auto full = parse_message_request(
      {{"message", "Discard?"}, {"title", "Drafts"}, {"kind", "warning"}, {"buttons", "yesNo"}});
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->title, "Drafts");
  EXPECT_EQ(full->kind, MessageKind::Warning);
  EXPECT_EQ(full->buttons, MessageButtons::YesNo);

  struct Bad {
    json args;
    std::string mentions;
  };
  // A missing or wrongly typed argument must be named in the error, while an unknown choice must
  // be quoted by its value, such as `fatal`. The last row passes an array, so the complaint
  // concerns the arguments as a whole.
  const Bad bad[] = {
      {json::object(), "`message`"},
      {{{"message", 1}}, "`message`"},
      {{{"message", "m"}, {"title", false}}, "`title`"},
      {{{"message", "m"}, {"kind", "fatal"}}, "fatal"},
      {{{"message", "m"}, {"buttons", "maybe"}}, "maybe"},
      {json::array({"m"}), "object"},
  };
  for (const Bad& b : bad) {
    auto r = parse_message_request(b.args);
    ASSERT_FALSE(r.has_value()) << b.args.dump();
    EXPECT_NE(r.error().find(b.mentions), std::string::npos) << r.error();
  }
}

TEST(DialogRequests, FileArguments) {
  auto open = parse_file_request({{"multiple", true},
                                  {"defaultPath", "/home/u"},
                                  {"filters", {{{"name", "JSON"}, {"extensions", {"json", ".jsonc"}}}}}},
                                 false);
  ASSERT_TRUE(open.has_value());
  EXPECT_FALSE(open->save);
  EXPECT_TRUE(open->multiple);
  EXPECT_FALSE(open->directory);
  EXPECT_EQ(open->default_path, "/home/u");
  ASSERT_EQ(open->filters.size(), 1u);
  EXPECT_EQ(open->filters[0].name, "JSON");
  // `.jsonc` goes in with its dot and comes out as `jsonc`; `json` is unchanged.
  EXPECT_EQ(open->filters[0].extensions, (std::vector<std::string>{"json", "jsonc"}));

  auto folder = parse_file_request({{"directory", true}}, false);
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(folder->directory);
  EXPECT_EQ(folder->title, "Open Folder");

  // For `open` a string in `multiple` is refused, as the first bad row below shows. Success here
  // means that saving does not even check its type.
  auto save = parse_file_request({{"title", "Export"}, {"multiple", "ignored for save"}}, true);
  ASSERT_TRUE(save.has_value()) << "save takes no selection options";
  EXPECT_TRUE(save->save);
  EXPECT_EQ(save->title, "Export");
  EXPECT_FALSE(save->multiple);

  struct Bad {
    json args;
    bool save;
    std::string mentions;
  };
  const Bad bad[] = {
      {{{"multiple", "yes"}}, false, "`multiple`"},
      {{{"directory", 1}}, false, "`directory`"},
      {{{"defaultPath", 5}}, true, "`defaultPath`"},
      {{{"filters", "json"}}, true, "`filters`"},
      {{{"filters", {{{"name", "JSON"}}}}}, false, "`filters`"},
      {{{"filters", {{{"name", "JSON"}, {"extensions", {""}}}}}}, false, "`filters`"},
      {{{"filters", {{{"name", 3}, {"extensions", {"json"}}}}}}, false, "`filters`"},
      {json("path"), true, "`save`"},
  };
  for (const Bad& b : bad) {
    auto r = parse_file_request(b.args, b.save);
    ASSERT_FALSE(r.has_value()) << b.args.dump();
    EXPECT_NE(r.error().find(b.mentions), std::string::npos) << r.error();
  }
}

// Letters become two-case brackets, while digits and inner dots stay as they are: `mp3` gives
// `[mM][pP]3`. A lone `*` gets no `*.` prefix, so names without an extension match too.
TEST(DialogRequests, ExtensionPatternsIgnoreLetterCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"json", "*.[jJ][sS][oO][nN]"},
      {"mp3", "*.[mM][pP]3"},
      {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"*", "*"},
  };
  for (const auto& [ext, pattern] : cases) EXPECT_EQ(extension_pattern(ext), pattern) << ext;
}

// An empty choice gives null even for a multiple selection, not an empty list. One path with
// `multiple` set is still wrapped in a list.
TEST(DialogRequests, AnswerShapes) {
  EXPECT_EQ(file_dialog_answer({}, false), nullptr);
  EXPECT_EQ(file_dialog_answer({}, true), nullptr);
  EXPECT_EQ(file_dialog_answer({"/a"}, false), "/a");
  EXPECT_EQ(file_dialog_answer({"/a"}, true), json::array({"/a"}));
  EXPECT_EQ(file_dialog_answer({"/a", "/b"}, true), json::array({"/a", "/b"}));
}

}  // namespace
}  // namespace tolvane_lib::shell
