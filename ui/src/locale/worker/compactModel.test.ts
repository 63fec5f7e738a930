import { describe, expect, it } from "vitest";
import { buildLocaleModel, EMPTY_CELL, SOURCE_ONLY_CELL, type LocaleModel, type Row } from "../localeModel";
import { file, project } from "../localeModel.fixture";
import type { LocaleFile, LocaleProject } from "../types";
import { encodeModel, ModelDecoder, type ModelPart } from "./compactModel";

// A cell map read through every part of the map interface, over the model's languages and one it lacks.
const mapRead = (values: ReadonlyMap<string, unknown>, languages: readonly string[]) => ({
  entries: [...values],
  size: values.size,
  keys: [...values.keys()],
  each: [...languages, "xx"].map((l) => [l, values.has(l), values.get(l)]),
});

// Rows as plain data, their cells read through the map interface.
const plain = (model: LocaleModel) => ({
  ...model,
  rows: model.rows.map((row: Row) => ({
    ...row,
    values: mapRead(row.values, model.languages),
    variants: row.variants.map((v) => ({ ...v, values: mapRead(v.values, model.languages) })),
  })),
  byRowId: [...model.byRowId.keys()],
});

function roundTrip(model: LocaleModel, rowsPerPart: number): LocaleModel {
  const decoder = new ModelDecoder();
  // Through structured cloning, as a worker's message is.
  for (const { part } of encodeModel(model, rowsPerPart)) decoder.add(structuredClone(part));
  return decoder.model();
}

const cases: { name: string; files: LocaleFile[]; project: LocaleProject }[] = [
  {
    name: "translated, empty and source-only cells over two namespaces",
    files: [file("en", "common", { greeting: "Hello", farewell: "", "": "blank key" }), file("de", "common", { greeting: "" }), file("en", "zz", { a: "Grüße ✓ \u0000 end" })],
    project: project(),
  },
  {
    name: "plural groups, one with its own key, forms some languages lack",
    files: [
      file("en", "common", { item_one: "one", item_other: "many", item: "own", n_one: "1", n_other: "n" }),
      file("ja", "common", { item_other: "多い" }),
      file("ru", "common", { n_few: "few", n_one: "" }),
    ],
    project: project(),
  },
  {
    name: "cells that cannot hold a text, nested and flattened",
    files: [file("en", "common", { menu: { open: "Open" }, list: ["a", "b"] }), file("de", "common", { menu: "Menü", list: { x: "y" } })],
    project: project({ nested: true }),
  },
  {
    name: "a parse error and an automatically flattened project",
    files: [file("en", "common", { a: { b: "B" } }), file("fr", "common", "{ nope")],
    project: project(),
  },
  {
    name: "a refused configuration: no rows",
    files: [file("en", "common", { a: { b: "B" } })],
    project: project({ nested: true, keySeparator: "" }),
  },
  { name: "no files", files: [], project: project() },
  {
    name: "texts of one-byte and wide characters side by side, shared by cells, one the start of another",
    files: [
      file("en", "common", { a: "✓", b: "café", c: "café au lait", d: "𝄞 clef", e: "", f: "same", g: "日本語", h: "same" }),
      file("de", "common", { a: "✓", b: "café", c: "same", d: "𝄞", e: "x", f: "日本語", g: "" }),
      file("ja", "common", { a: "日本", b: "\u00ff\u0100", c: "\u0000", h: "👍🏽" }),
    ],
    project: project(),
  },
  {
    name: "nested keys, a key only some languages hold, missing translations and empty texts",
    files: [
      file("en", "app", { menu: { file: { open: "Open", close: "" } }, only: "English only", title: "Title" }),
      file("fr", "app", { menu: { file: { open: "Ouvrir" } }, extra: "Seulement ici" }),
      file("pl", "app", { title: "" }),
      file("pl", "more", { x: { y: "Zażółć" } }),
    ],
    project: project({ nested: true }),
  },
  {
    name: "plural forms each language's rules ask for, over many rows sharing them",
    files: [
      file("en", "p", Object.fromEntries(["a", "b", "c"].flatMap((k) => [[`${k}_one`, `one ${k}`], [`${k}_other`, `many ${k}`]]))),
      file("ar", "p", { a_zero: "صفر", a_other: "كثير", b_two: "اثنان" }),
      file("ru", "p", { a_few: "несколько", c_many: "много", c_one: "" }),
      file("ja", "p", { b_other: "多い" }),
      file("lv", "p", { a_zero: "nulle" }),
    ],
    project: project(),
  },
];

describe("the compact model", () => {
  it.each(cases.flatMap((c) => [1, 2, 500].map((rowsPerPart) => ({ ...c, rowsPerPart }))))(
    "gives the same model back: $name, $rowsPerPart rows a part",
    ({ files, project: p, rowsPerPart }) => {
      const model = buildLocaleModel(files, p);
      const back = roundTrip(model, rowsPerPart);
      expect(plain(back)).toEqual(plain(model));
      expect(back.byRowId.get(model.rows[0]?.rowId ?? "")).toBe(back.rows[0]);
    },
  );

  it("keeps the shared empty and source-only cells, and makes a translated cell once", () => {
    const model = buildLocaleModel([file("en", "common", { a: "A", b: "" }), file("de", "common", {})], project());
    const back = roundTrip(model, 10);
    const [a, b] = back.rows;
    expect(a.values.get("de")).toBe(SOURCE_ONLY_CELL);
    expect(b.values.get("de")).toBe(EMPTY_CELL);
    expect(a.values.get("en")).toEqual({ kind: "translated", value: "A" });
    expect(a.values.get("en")).toBe(a.values.get("en"));
  });

  it("sends a plural group's texts once for its forms and its own cells, one-byte texts apart from wide ones", () => {
    const model = buildLocaleModel(
      [file("en", "n", { item_one: "one", item_other: "many ✓", plain: "plain" }), file("de", "n", { item_one: "eins", item_other: "", plain: "schlicht ✓" })],
      project(),
    );
    expect(model.rows.map((row) => [...row.values].map(([language, cell]) => `${language}=${cell.value}`))).toEqual([
      ["de=eins", "en=one"],
      ["de=schlicht ✓", "en=plain"],
    ]);
    const rows = [...encodeModel(model)].map((p) => p.part).filter((p) => p.kind === "rows");
    expect(rows.map(({ latin, wide }) => ({ latin, wide }))).toEqual([{ latin: "einsoneplain", wide: "many ✓schlicht ✓" }]);
  });

  it("gives each cell its own text whatever the order the cells are read in", () => {
    const texts = ["ä", "✓ done", "", "plain", "✓", "plain text", "𝄞"];
    const files = ["de", "en", "fr"].map((l, li) => file(l, "n", Object.fromEntries(texts.map((t, i) => [`k${i}`, t === "" ? "" : `${l}${li} ${t}`]))));
    const model = buildLocaleModel(files, project());
    const back = roundTrip(model, 3);
    const reads = back.rows.flatMap((_, r) => back.languages.map((l) => [r, l] as const)).reverse();
    for (const [r, l] of reads) expect(back.rows[r].values.get(l)).toEqual(model.rows[r].values.get(l));
  });

  it.each<{ name: string; parts: (head: ModelPart, rows: ModelPart) => ModelPart[]; error: RegExp }>([
    { name: "rows before the head", parts: (head, rows) => [rows, head], error: /model rows before the head/ },
    { name: "a second head", parts: (head) => [head, head], error: /a second model head/ },
    { name: "missing rows", parts: (head) => [head], error: /0 of 1 model rows/ },
  ])("refuses $name", ({ parts, error }) => {
    const [head, rows] = [...encodeModel(buildLocaleModel([file("en", "common", { a: "A" })], project()))].map((p) => p.part);
    const decoder = new ModelDecoder();
    expect(() => {
      for (const part of parts(head, rows)) decoder.add(part);
      decoder.model();
    }).toThrow(error);
  });
});
