/*
 * Pins the exact text of the prompts and of the helpers that build their parts. Golden cases take
 * the request from base() or build a batch by hand, change the fields under test and hand the
 * built prompt to expect_golden. That function compares it with a fixture file named after the
 * case, so a change in wording shows up as a changed fixture. Small helpers are checked against
 * literals instead.
 */
#include "ai/prompt.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tolvane_lib::ai::prompt {
namespace {

using provider::BatchSuggestItem;
using provider::BatchSuggestRequest;
using provider::Intent;
using provider::SuggestRequest;

const std::filesystem::path kGoldens =
    std::filesystem::path(TOLVANE_SOURCE_DIR) / "tests/fixtures/ai/prompts";

/// Compares with the golden file byte for byte; TOLVANE_UPDATE_GOLDENS=1 rewrites it instead.
void expect_golden(const std::string& name, const std::string& text) {
  const auto file = kGoldens / (name + ".txt");
  // Only the variable's presence counts, so any value turns rewriting on. The write comes before
  // the read, so the comparison below then runs against the new file.
  if (std::getenv("TOLVANE_UPDATE_GOLDENS")) tolvane_tests::write_text(file, text);
  // A missing fixture leaves this helper only, not the calling test, so the remaining cases of a
  // loop still run.
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_EQ(text, tolvane_tests::read_text(file)) << name;
}

// Intent, language names, current text, variant, rules and system text stay absent, so each case
// shows the effect of just what it sets. The source text carries a placeholder and a tag to pin
// how markup reaches the prompt.
SuggestRequest base() {
  SuggestRequest r;
  r.provider = "gemini";
  r.source_lang = "en";
  r.target_lang = "fr";
  r.source_text = "Save {{count}} <b>items</b>";
  r.key_path = "cta.label";
  r.namespace_ = "common";
  return r;
}

TEST(Prompts, SingleCellGoldens) {
  struct Case {
    std::string name;
    SuggestRequest request;
  };
  std::vector<Case> cases;
  {
    SuggestRequest r = base();
    r.intent = Intent::Translate;
    r.current_target_text = "Enregistrer";
    cases.push_back({"translate", r});
  }
  {
    // No intent is set here, unlike the case before, while a current text is present.
    SuggestRequest r = base();
    r.current_target_text = "Enregistrer";
    r.source_lang_name = "English";
    r.target_lang_name = "French";
    cases.push_back({"absent-with-current", r});
  }
  {
    // The empty name and empty system text stand beside a real variant and two-line rules.
    SuggestRequest r = base();
    r.target_lang_name = "";
    r.variant_suffix = "_one";
    r.language_prompt = "Use tu.\nNo anglicisms.";
    r.system_prompt = "";
    cases.push_back({"absent-rules-variant", r});
  }
  {
    SuggestRequest r = base();
    r.intent = Intent::Rephrase;
    cases.push_back({"rephrase-without-current", r});
  }
  {
    SuggestRequest r = base();
    r.intent = Intent::Shorten;
    r.current_target_text = "Enregistrer les éléments";
    r.variant_suffix = "";
    cases.push_back({"shorten", r});
  }
  {
    SuggestRequest r = base();
    r.intent = Intent::Custom;
    // Outer spaces, an inner line feed and an emoji let the golden file fix how free text is
    // carried over.
    r.custom_instruction = "  Make it formal.\nKeep emoji 🎉  ";
    r.current_target_text = "Sauver";
    r.target_lang_name = "French";
    r.language_prompt = "Vous.";
    cases.push_back({"custom", r});
  }
  for (const Case& c : cases) {
    ProviderPrompt p = build_prompt(c.request);
    expect_golden(c.name, p.prompt);
    EXPECT_NE(p.prompt.back(), '\n') << "no final line feed on single prompts";
  }
}

TEST(Prompts, SystemTextOnlyWhenNotEmpty) {
  SuggestRequest r = base();
  EXPECT_EQ(build_prompt(r).system, std::nullopt);
  r.system_prompt = "";
  EXPECT_EQ(build_prompt(r).system, std::nullopt);
  // Surrounding spaces must survive: a non-empty system text is passed on untrimmed.
  r.system_prompt = "  Tone: friendly ";
  EXPECT_EQ(build_prompt(r).system, "  Tone: friendly ");
}

TEST(Prompts, BatchGolden) {
  BatchSuggestRequest r;
  r.provider = "gemini";
  r.source_lang = "en";
  r.target_lang = "de";
  r.source_lang_name = "English";
  r.language_prompt = "Sie-Form.";
  // The first item has quotes but no current text or variant; the second has both, and its source
  // holds one backslash followed by a tab, so both need escaping in the list.
  r.items = {BatchSuggestItem{"Hello \"you\"", std::nullopt, "greeting", "common", std::nullopt},
             BatchSuggestItem{"{{n}} files\\\tmore", "Dateien", "files", "app", "_other"}};
  expect_golden("batch", build_batch_prompt(r).prompt);
  r.language_prompt.reset();
  r.items.resize(1);
  expect_golden("batch-single-no-rules", build_batch_prompt(r).prompt);
}

TEST(Prompts, JsonString) {
  struct Case {
    std::string in;
    std::string out;
  };
  for (const Case& c : {Case{"a\"b\\c\td\x01", R"("a\"b\\c\td\u0001")"},
                        Case{"\n\r\x1f", R"("\n\r\u001f")"},
                        Case{"é 🎉 \x7f", "\"é 🎉 \x7f\""},
                        Case{"", "\"\""}}) {
    EXPECT_EQ(json_string(c.in), c.out);
  }
}

TEST(Prompts, LanguageLabelsAndKeyLine) {
  EXPECT_EQ(language_label("fr", std::string("French")), "French (`fr`)");
  EXPECT_EQ(language_label("fr", std::string("")), "`fr`");
  EXPECT_EQ(language_label("fr", std::nullopt), "`fr`");
  std::string line;
  push_key_line(line, "common", "items", std::string("_one"));
  EXPECT_EQ(line, "Key path: `common:items` (plural variant `_one`)\n");
  // push_key_line appends, so the earlier line must go before the next comparison.
  line.clear();
  push_key_line(line, "common", "items", std::string(""));
  EXPECT_EQ(line, "Key path: `common:items`\n");
}

}  // namespace
}  // namespace tolvane_lib::ai::prompt
