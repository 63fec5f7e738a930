import { describe, expect, it } from "vitest";
import { formatCellKey, parseCellKey, type CellRef } from "./cellKeys";

describe("cell keys", () => {
  it.each<{ ref: CellRef; key: string }>([
    { ref: { language: "en", rowId: "common:item", variantSuffix: "_one" }, key: "en::common:item::_one" },
    { ref: { language: "en", rowId: "common:greeting" }, key: "en::common:greeting" },
    { ref: { language: "pt-BR", rowId: "ns:a.b:c" }, key: "pt-BR::ns:a.b:c" },
  ])("round-trips $key", ({ ref, key }) => {
    expect(formatCellKey(ref)).toBe(key);
    expect(parseCellKey(key)).toEqual(ref);
  });

  it("drops an empty variant suffix", () => {
    expect(formatCellKey({ language: "en", rowId: "c:x", variantSuffix: "" })).toBe("en::c:x");
  });

  it.each<{ key: string; ref: CellRef }>([
    { key: "de::common:a::b", ref: { language: "de", rowId: "common:a::b" } },
    { key: "en", ref: { language: "en", rowId: "" } },
    { key: "en::common:x", ref: { language: "en", rowId: "common:x" } },
    { key: "en::c:a::_x::_one", ref: { language: "en", rowId: "c:a::_x", variantSuffix: "_one" } },
    { key: "en::", ref: { language: "en", rowId: "" } },
    { key: "::c:x", ref: { language: "", rowId: "c:x" } },
  ])("parses $key", ({ key, ref }) => {
    expect(parseCellKey(key)).toEqual(ref);
  });
});
