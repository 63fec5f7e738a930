// Builds the interface's locale model (ui/src/editor/model) into one classic script with the
// interface's own Vite, so a test can run the product's parser inside the real web view
// without any test hook in the shipped bundle. The script defines the global `TolvaneModel`.
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const UI_ROOT = resolve(here, "../../../ui");
export const MODEL_GLOBAL = "TolvaneModel";

let built;

/// The model module as the text of a script that sets globalThis.TolvaneModel; built once per process.
export function modelBundle() {
  built ??= (async () => {
    const { build } = await import(pathToFileURL(join(UI_ROOT, "node_modules/vite/dist/node/index.js")).href);
    const result = await build({
      root: UI_ROOT,
      configFile: false,
      logLevel: "error",
      resolve: { alias: { "@": join(UI_ROOT, "src") } },
      build: {
        write: false,
        minify: false,
        // the same engine level as the product's build
        target: "safari16",
        lib: { entry: join(UI_ROOT, "src/editor/model/index.ts"), formats: ["iife"], name: MODEL_GLOBAL },
      },
    });
    const outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => r.output);
    const chunk = outputs.find((o) => o.type === "chunk" && o.isEntry);
    if (!chunk) throw new Error("vite produced no entry chunk for the model");
    // A `var` at the top of a WebDriver script would be local to it; publish it on the page.
    return `${chunk.code}\n;globalThis.${MODEL_GLOBAL} = ${MODEL_GLOBAL};`;
  })();
  return built;
}
