// Builds a module of the interface (the locale model, the shell's bulk path) into one classic
// script with the interface's own Vite, so a test can run the product's code inside the real
// web view without any test hook in the shipped bundle.
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const UI_ROOT = resolve(here, "../../../ui");
export const MODEL_GLOBAL = "TolvaneModel";

const built = new Map();

/// The interface module `entry` (relative to ui/src) as the text of a classic script that sets
/// globalThis[name]; built once per process.
export function interfaceBundle(entry, name) {
  if (!built.has(name)) built.set(name, buildBundle(entry, name));
  return built.get(name);
}

async function buildBundle(entry, name) {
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
      lib: { entry: join(UI_ROOT, "src", entry), formats: ["iife"], name },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]).flatMap((r) => r.output);
  const chunk = outputs.find((o) => o.type === "chunk" && o.isEntry);
  if (!chunk) throw new Error(`vite produced no entry chunk for ${entry}`);
  // A `var` at the top of a WebDriver script would be local to it; publish it on the page.
  return `${chunk.code}\n;globalThis.${name} = ${name};`;
}

/// The locale model as the text of a script that sets globalThis.TolvaneModel.
export function modelBundle() {
  return interfaceBundle("test-support/windowModel.ts", MODEL_GLOBAL);
}
