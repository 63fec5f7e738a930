// Runs a TypeScript benchmark of the interface with the interface's own Vite, no extra packages:
//   node --expose-gc bench/ui/run.mjs [bench/ui/localeData.bench.ts]
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const uiRoot = resolve(here, "../../ui");
const target = resolve(process.argv[2] ?? join(here, "localeData.bench.ts"));

const { runnerImport } = await import(pathToFileURL(join(uiRoot, "node_modules/vite/dist/node/index.js")).href);
const { module } = await runnerImport(target, {
  root: uiRoot,
  configFile: false,
  logLevel: "error",
  resolve: { alias: { "@": join(uiRoot, "src") } },
});
await module.run();
