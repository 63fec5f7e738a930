import { describe, expect, it } from "vitest";
import { cellOrText, LanguageCells } from "./languageCells";
import type { Cell } from "./localeModel";

describe("LanguageCells", () => {
  const index = LanguageCells.indexOf(["de", "en", "toString"]);
  const cells: Cell[] = [
    { kind: "translated", value: "Hallo" },
    { kind: "translated", value: "Hello" },
    { kind: "empty", value: "" },
  ];
  const map = new LanguageCells(index, cells);

  it("reads like a Map in language order", () => {
    expect(map.size).toBe(3);
    expect([...map.keys()]).toEqual(["de", "en", "toString"]);
    expect([...map.values()]).toEqual(cells);
    expect([...map]).toEqual([...map.entries()]);
    expect(new Map(map)).toEqual(new Map([["de", cells[0]], ["en", cells[1]], ["toString", cells[2]]]));
    const seen: string[] = [];
    map.forEach((cell, language, self) => {
      expect(self).toBe(map);
      seen.push(`${language}=${cell.value}`);
    });
    expect(seen).toEqual(["de=Hallo", "en=Hello", "toString="]);
  });

  it.each([
    { language: "en", has: true, cell: cells[1] },
    { language: "toString", has: true, cell: cells[2] },
    { language: "valueOf", has: false, cell: undefined },
    { language: "__proto__", has: false, cell: undefined },
  ])("get and has for $language", ({ language, has, cell }) => {
    expect(map.has(language)).toBe(has);
    expect(map.get(language)).toBe(cell);
  });
});

describe("cellOrText", () => {
  const index = LanguageCells.indexOf(["de", "en", "fr", "ja"]);
  const blocked: Cell = { kind: "blocked", value: "", reason: "an object" };
  const plainMap = new Map<string, Cell>([
    ["de", { kind: "translated", value: "Hallo" }],
    ["en", { kind: "empty", value: "" }],
    ["fr", blocked],
  ]);

  it.each([
    { name: "held cells", map: () => new LanguageCells(index, ["Hallo", { kind: "empty", value: "" }, blocked, undefined]) },
    { name: "a plain map", map: () => plainMap },
  ])("gives a translated cell as its text and any other cell as it is: $name", ({ map }) => {
    const cells = map();
    expect(["de", "en", "fr", "ja", "xx"].map((l) => cellOrText(cells, l))).toEqual(["Hallo", { kind: "empty", value: "" }, blocked, undefined, undefined]);
  });

  it("makes no cell: a text read so is still made into one cell when read as a cell", () => {
    const cells = new LanguageCells(index, ["Hallo"]);
    expect(cellOrText(cells, "de")).toBe("Hallo");
    expect(cellOrText(cells, "de")).toBe("Hallo");
    const made = cells.get("de");
    expect(made).toEqual({ kind: "translated", value: "Hallo" });
    expect(cellOrText(cells, "de")).toBe(made);
  });
});
