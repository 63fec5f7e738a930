import { describe, expect, it } from "vitest";
import { rowCellRefs, translatedValueOf, translatedValuesByCellKey } from "./cellQueries";
import { buildLocaleModel } from "./localeModel";
import { file, project } from "./localeModel.fixture";

describe("cell queries of a model", () => {
  const p = project();
  const model = buildLocaleModel(
    [file("en", "common", { b: "B", item_one: "One", item_other: "Other" }), file("de", "common", { item_one: "Eins" })],
    p,
  );

  it("maps translated cells to their cell keys", () => {
    expect(translatedValuesByCellKey([file("en", "common", { b: "B", item_one: "One", item_other: "" }), file("de", "common", { b: "" })], p)).toEqual(
      new Map([
        ["en::common:b", "B"],
        ["en::common:item::_one", "One"],
      ]),
    );
  });

  it("reads one cell's translated text from a built model as the whole map holds it", () => {
    // A group with forms and a key of its own, a plain key whose name reads like a variant,
    // empty and source-only cells, and keys the files do not hold.
    const files = [
      file("en", "common", { b: "B", e: "", item: "Own", item_one: "One", item_other: "", "x::_y": "Odd", count_one: "C1", count_other: "Cn" }),
      file("de", "common", { b: "", item_one: "Eins", "x::_y": "Komisch" }),
    ];
    const built = buildLocaleModel(files, p);
    const all = translatedValuesByCellKey(files, p);
    const keys = [
      ...all.keys(),
      ...["de::common:b", "de::common:e", "en::common:e", "en::common:item::_other", "de::common:count", "en::common:count"],
      ...["en::common:missing", "en::common:item::_two", "fr::common:b", "en::other:b", "en", "en::common:b::_one"],
    ];
    expect(all.size).toBeGreaterThan(5);
    for (const key of keys) expect([key, translatedValueOf(built, key)]).toEqual([key, all.get(key)]);
  });

  it("lists a row's cells per language, one per variant for a group", () => {
    expect(rowCellRefs(model.byRowId.get("common:item")!, ["de", "en"])).toEqual([
      { language: "de", rowId: "common:item", variantSuffix: "_one" },
      { language: "de", rowId: "common:item", variantSuffix: "_other" },
      { language: "en", rowId: "common:item", variantSuffix: "_one" },
      { language: "en", rowId: "common:item", variantSuffix: "_other" },
    ]);
    expect(rowCellRefs(model.byRowId.get("common:b")!, ["en"])).toEqual([{ language: "en", rowId: "common:b" }]);
  });

  it("counts a group's own key among its cells, to map and to delete", () => {
    const files = [file("en", "common", { item: "Plain", item_one: "One", item_other: "Other" })];
    expect(translatedValuesByCellKey(files, p)).toEqual(
      new Map([
        ["en::common:item::_one", "One"],
        ["en::common:item::_other", "Other"],
        ["en::common:item", "Plain"],
      ]),
    );
    expect(rowCellRefs(buildLocaleModel(files, p).byRowId.get("common:item")!, ["en"])).toEqual([
      { language: "en", rowId: "common:item" },
      { language: "en", rowId: "common:item", variantSuffix: "_one" },
      { language: "en", rowId: "common:item", variantSuffix: "_other" },
    ]);
  });
});
