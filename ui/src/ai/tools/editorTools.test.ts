import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { chatToolDeclarations, editorTools } from "./editorTools";

describe("chatToolDeclarations", () => {
  it("declares the tools in table order with their exact descriptions and schemas", () => {
    const golden = JSON.parse(readFileSync(join(__dirname, "__golden__", "chatToolDeclarations.json"), "utf8"));
    expect(JSON.parse(JSON.stringify(chatToolDeclarations))).toEqual(golden);
  });

  it("lists the fifteen tools in their order", () => {
    expect(chatToolDeclarations.map((d) => d.name)).toEqual([
      "get_project_overview",
      "ask_user",
      "get_translation_prompts",
      "list_changed_translations",
      "search_keys",
      "get_keys",
      "list_filtered_keys",
      "list_untranslated",
      "set_translations",
      "revert_drafts",
      "ai_translate_keys",
      "set_editor_view",
      "set_keys_viewed",
      "list_removed_keys",
      "restore_removed_keys",
    ]);
  });

  it("requires in each validator exactly what the declaration requires", () => {
    for (const tool of editorTools) {
      const required = ((tool.parameters as { required?: string[] }).required ?? []).slice().sort();
      const checked = tool.validator.safeParse({});
      const missing = checked.success ? [] : checked.error.issues.map((i) => String(i.path[0])).sort();
      expect([tool.name, missing]).toEqual([tool.name, required]);
    }
  });
});
