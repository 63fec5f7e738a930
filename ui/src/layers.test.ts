// @vitest-environment node
// The layer check that `npm run lint` runs: a small table of folders, and imports against it.
import { readdirSync } from "node:fs";
import { checkLayers, LAYERS, reachOf } from "../layers.mjs";

const TABLE = { lib: [], locale: ["lib"], editor: ["locale"], ai: ["locale"], app: ["editor", "ai"] };

describe("the layer check", () => {
  it.each<{ case: string; files: Record<string, string>; breaches: string[] }>([
    { case: "a downward import, directly or through a layer", files: { "editor/a.ts": 'import { x } from "@/lib/x";' }, breaches: [] },
    { case: "a relative import into the same folder", files: { "editor/a.ts": 'import { x } from "./b";' }, breaches: [] },
    {
      case: "an upward import",
      files: { "locale/a.ts": 'import { x } from "@/editor/x";' },
      breaches: ["locale/a.ts: imports @/editor/x, but locale may not use editor"],
    },
    {
      case: "a type import between features on one level",
      files: { "ai/a.ts": 'import type { X } from "@/editor/x";' },
      breaches: ["ai/a.ts: imports @/editor/x, but ai may not use editor"],
    },
    {
      case: "a relative import upward",
      files: { "lib/deep/a.ts": 'export { x } from "../../app/x";' },
      breaches: ["lib/deep/a.ts: imports ../../app/x, but lib may not use app"],
    },
    {
      case: "a dynamic import",
      files: { "lib/a.ts": 'const m = () => import("@/ai/x");' },
      breaches: ["lib/a.ts: imports @/ai/x, but lib may not use ai"],
    },
    { case: "tests and fixtures import anything", files: { "lib/a.test.ts": 'import "@/app/x";', "lib/b.fixture.ts": 'import "@/app/x";' }, breaches: [] },
    { case: "a folder missing from the table", files: { "newfeature/a.ts": "" }, breaches: ["newfeature/a.ts: folder newfeature is not in the layer table"] },
  ])("$case", ({ files, breaches }) => {
    expect(checkLayers(files, TABLE).breaches).toEqual(breaches);
  });

  it("counts imports across folders, shared → feature imports, pairs and circles", () => {
    const files = {
      "lib/a.ts": 'import "@/editor/x";\nimport type { Y } from "@/editor/y";',
      "editor/a.ts": 'import "@/lib/x";\nimport "@/ai/x";',
      "ai/a.ts": 'import "@/editor/z";',
    };
    const { figures } = checkLayers(files, { lib: [], editor: ["lib"], ai: ["editor"] });
    expect(figures).toEqual({ across: 5, sharedToFeature: 2, pairs: ["ai ↔ editor", "editor ↔ lib"], circles: [["ai", "editor", "lib"]] });
  });

  it("rejects a table with a circle", () => {
    expect(() => reachOf({ a: ["b"], b: ["a"] })).toThrow("a circle: a → b → a");
  });

  it("the project's table names every folder of src, and the domain reaches no feature", () => {
    const folders = readdirSync(new URL(".", import.meta.url), { withFileTypes: true })
      .filter((entry) => entry.isDirectory() && entry.name !== "test-support")
      .map((entry) => entry.name);
    expect(folders.filter((name) => !(name in LAYERS))).toEqual([]);
    expect(reachOf(LAYERS).get("locale")).toEqual(new Set(["locale", "lib", "shell"]));
  });
});
