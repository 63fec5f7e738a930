import { describe, expect, it } from "vitest";
import { omitKey, setDraftOrDelete } from "./drafts";
import { buildLocaleModel } from "./localeModel";
import { cells, E, file, project, S } from "./localeModel.fixture";
import { allRowIds, newKeyRows, pendingNewRowIds, pluralGroupRowIds, sourceTextRowIds, validateNewKey } from "./newKeys";

describe("draft-only rows", () => {
  const p = project();
  const model = buildLocaleModel(
    [file("en", "common", { b: "B", item_one: "One", item_other: "Other" }), file("de", "common", { item_one: "Eins" })],
    p,
  );

  it("includes variant plain ids in allRowIds", () => {
    expect(allRowIds(model)).toEqual(new Set(["common:b", "common:item", "common:item_one", "common:item_other"]));
  });

  it.each([
    { name: "non-empty source draft", sourceText: "New", deCell: S },
    { name: "empty source draft", sourceText: "", deCell: E },
  ])("adds a draft-only row: $name", ({ sourceText, deCell }) => {
    const drafts = new Map([["en::common:newKey", sourceText]]);
    expect(pendingNewRowIds(model, drafts)).toEqual(new Set(["common:newKey"]));
    const rows = newKeyRows(model, drafts, "en");
    expect(rows.map((r) => r.rowId)).toEqual(["common:b", "common:item", "common:newKey"]);
    expect(cells(rows[2])).toEqual({ de: deCell, en: E });
  });

  it("merges draft-only rows in row order and ignores drafts that are not new rows", () => {
    const drafts = new Map([
      ["de::common:a", "x"],
      ["en::common:b", "changed"],
      ["en::common:item::_few", "x"],
      ["en::nocolon", "x"],
      ["en", "x"],
      ["de::aaa:z", "x"],
    ]);
    expect(pendingNewRowIds(model, drafts)).toEqual(new Set(["common:a", "aaa:z"]));
    expect(newKeyRows(model, drafts, "en").map((r) => r.rowId)).toEqual(["aaa:z", "common:a", "common:b", "common:item"]);
  });

  it("follows draft commits to the same draft-only rows as reading the drafts afresh", () => {
    let drafts: ReadonlyMap<string, string> = new Map([["en::common:b", "changed"]]);
    const steps: [string, (d: ReadonlyMap<string, string>) => ReadonlyMap<string, string>, string[]][] = [
      ["a new key's source", (d) => setDraftOrDelete(d, "en::common:n1", "N", ""), ["common:n1"]],
      ["its second language", (d) => setDraftOrDelete(d, "de::common:n1", "N", ""), ["common:n1"]],
      ["a variant key of another new row", (d) => setDraftOrDelete(d, "en::common:v::_one", "V", ""), ["common:n1"]],
      ["a draft of a known row", (d) => setDraftOrDelete(d, "de::common:b", "x", ""), ["common:n1"]],
      ["a second new key", (d) => setDraftOrDelete(d, "en::common:n2", "M", ""), ["common:n1", "common:n2"]],
      ["one of the first key's drafts gone", (d) => omitKey(d, "en::common:n1"), ["common:n1", "common:n2"]],
      ["its last draft gone", (d) => omitKey(d, "de::common:n1"), ["common:n2"]],
      ["a text changed", (d) => setDraftOrDelete(d, "en::common:n2", "M2", ""), ["common:n2"]],
    ];
    pendingNewRowIds(model, drafts);
    for (const [name, step, expected] of steps) {
      drafts = step(drafts);
      expect([...pendingNewRowIds(model, drafts)].sort(), name).toEqual(expected);
      expect(new Set(pendingNewRowIds(model, new Map(drafts))), name).toEqual(new Set(expected));
    }
  });

  it("returns the model's own list when no row is draft-only", () => {
    expect(newKeyRows(model, new Map([["de::common:b", "x"]]), "en")).toBe(model.rows);
    expect(newKeyRows(model, new Map(), "en")).toBe(model.rows);
  });
});

describe("validateNewKey", () => {
  const existing = new Set(["common:a", "common:menu.open", "common:list.0", "common:title", "common:item", "common:item_one", "common:item_other"]);
  const pending = new Set(["common:draft.key"]);
  const groups = new Set(["common:item"]);

  it.each([
    { key: "   ", sep: ".", message: "Enter a key." },
    { key: ".a", sep: ".", message: 'Key can\'t start or end with ".".' },
    { key: "a.", sep: ".", message: 'Key can\'t start or end with ".".' },
    { key: "a..b", sep: ".", message: 'Key can\'t contain an empty segment ("..").' },
    { key: "a__b", sep: "_", message: 'Key can\'t contain an empty segment ("__").' },
    { key: "  a ", sep: ".", message: "That key already exists." },
    { key: "draft.key", sep: ".", message: "That key already exists." },
    { key: "title.sub", sep: ".", message: '"title" already holds a text, so it can\'t have keys below it.' },
    { key: "draft.key.more", sep: ".", message: '"draft.key" already holds a text, so it can\'t have keys below it.' },
    { key: "menu", sep: ".", message: '"menu" already has keys below it, so it can\'t hold a text.' },
    { key: "draft", sep: ".", message: '"draft" already has keys below it, so it can\'t hold a text.' },
    { key: "a", sep: "", message: "That key already exists." },
    { key: "a::b", sep: ".", message: 'Key can\'t contain "::".' },
    { key: "a::b", sep: "", message: 'Key can\'t contain "::".' },
    { key: "menu.close", sep: ".", message: null },
    { key: ".odd..", sep: "", message: null },
    { key: "menu", sep: "", message: null },
    { key: "title.sub", sep: "", message: null },
    { key: "men", sep: ".", message: null },
    // A plural group's base names no member: keys below it are free, the group and its forms are taken.
    { key: "item.x", sep: ".", message: null },
    { key: "item", sep: ".", message: "That key already exists." },
    { key: "item_one", sep: ".", message: "That key already exists." },
    { key: "item_one.x", sep: ".", message: '"item_one" already holds a text, so it can\'t have keys below it.' },
    // The source file holds a plain "item" beside the group.
    { key: "item.x", sep: ".", sourceTexts: ["common:item"], message: '"item" already holds a text, so it can\'t have keys below it.' },
    { key: "item.x", sep: ".", sourceTexts: ["admin:item"], message: null },
  ])("$key with separator '$sep' and source texts $sourceTexts", ({ key, sep, sourceTexts, message }) => {
    const verdict = validateNewKey({
      keyPath: key,
      separator: sep,
      namespace: "common",
      existingRowIds: existing,
      pendingRowIds: pending,
      pluralGroupRowIds: groups,
      sourceTextRowIds: sourceTexts ? new Set(sourceTexts) : undefined,
    });
    expect(verdict).toEqual(message === null ? { ok: true } : { ok: false, message });
  });
});

describe("source texts", () => {
  it.each([
    // Nested files: a plain key beside a plural group of its name holds a text, German ones do not count.
    { nested: true, ids: ["common:item", "common:item_one", "common:item_other", "common:menu.open"] },
    // Flat files: members are keys as they are written.
    { nested: false, ids: ["common:item", "common:item_one", "common:item_other", "common:menu.open"] },
  ])("sourceTextRowIds with nested $nested", ({ nested, ids }) => {
    const en = nested ? { item: "Item", item_one: "1", item_other: "n", menu: { open: "Open" } } : { item: "Item", item_one: "1", item_other: "n", "menu.open": "Open" };
    const files = [file("en", "common", en), file("de", "common", { gone: "Weg" }), file("en", "broken", "{")];
    const p = project({ nested });
    expect(sourceTextRowIds(files, p, buildLocaleModel(files, p))).toEqual(new Set(ids));
  });
});

describe("pluralGroupRowIds", () => {
  it("holds the plural groups' row ids and no plain row's", () => {
    const model = buildLocaleModel([file("en", "common", { item_one: "1", item_other: "n", title: "T", count_one: "c" })], project());
    expect(pluralGroupRowIds(model)).toEqual(new Set(["common:item"]));
  });
});
