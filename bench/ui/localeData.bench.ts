// Locale data benchmarks: model build time and heap, writer throughput, filter per keystroke.
// Run: node --expose-gc bench/ui/run.mjs
import { buildLocaleModel } from "../../ui/src/locale/localeModel";
import { patchLocaleFile } from "../../ui/src/locale/localeWriter";
import { nestingTooDeepAt } from "../../ui/src/locale/orderedJson";
import { countRows, filterRows } from "../../ui/src/locale/rowFilter";
import { gc, generateProject, median, project, time } from "./bigProject";

function mb(bytes: number): string {
  return (bytes / 1024 / 1024).toFixed(1);
}

export async function run(): Promise<void> {
  const files = generateProject();
  const inputBytes = files.reduce((n, f) => n + f.contents.length, 0);
  console.log(`project: ${files.length} files, ${mb(inputBytes)} MB of text`);
  if (!(globalThis as { gc?: unknown }).gc) console.log("(run node with --expose-gc for heap figures)");

  // Baseline: the engine's own JSON.parse of every file, which the build cannot beat.
  const parseRuns: number[] = [];
  for (let i = 0; i < 5; i++) parseRuns.push(time(() => files.map((f) => JSON.parse(f.contents) as unknown)).ms);
  const parseMs = median(parseRuns);
  console.log(`JSON.parse of every file (baseline): median of 5 ${parseMs.toFixed(0)} ms`);

  // The nesting check the model runs on every file before parsing it.
  const depthRuns: number[] = [];
  for (let i = 0; i < 5; i++) depthRuns.push(time(() => files.map((f) => nestingTooDeepAt(f.contents))).ms);
  const depthMs = median(depthRuns);
  console.log(`nesting check of every file: median of 5 ${depthMs.toFixed(0)} ms (${(depthMs / parseMs).toFixed(2)}× JSON.parse)`);

  // Model build: first run separately (cold), then the median of five.
  gc();
  const heapBefore = process.memoryUsage().heapUsed;
  const cold = time(() => buildLocaleModel(files, project));
  gc();
  const retained = process.memoryUsage().heapUsed - heapBefore;
  const model = cold.result;
  const cells = model.rows.reduce((n, r) => n + (r.isPluralGroup ? r.variants.length : 1) * model.languages.length, 0);
  const warm: number[] = [];
  for (let i = 0; i < 5; i++) warm.push(time(() => buildLocaleModel(files, project)).ms);
  console.log(
    `buildLocaleModel: ${model.rows.length} rows, ${cells} cells, ${model.languages.length} languages; ` +
      `first ${cold.ms.toFixed(0)} ms, median of 5 ${median(warm).toFixed(0)} ms (${(median(warm) / parseMs).toFixed(1)}× JSON.parse); ` +
      `model retains ${mb(retained)} MB of heap`,
  );

  // Writer: the largest file, one draft and 1,000 drafts.
  const largest = files.reduce((a, b) => (b.contents.length > a.contents.length ? b : a));
  const keys: string[] = [];
  const doc = JSON.parse(largest.contents) as Record<string, Record<string, Record<string, string>>>;
  for (const [s, groups] of Object.entries(doc)) for (const [g, leaves] of Object.entries(groups)) for (const l of Object.keys(leaves)) keys.push(`${s}.${g}.${l}`);
  for (const count of [1, 1000]) {
    const drafts = new Map(keys.slice(0, count).map((k, i) => [k, `Changed ${i}`]));
    for (let i = 0; i < 20; i++) patchLocaleFile(largest.contents, largest, drafts, new Set(), project);
    const runs: number[] = [];
    for (let i = 0; i < 50; i++) runs.push(time(() => patchLocaleFile(largest.contents, largest, drafts, new Set(), project)).ms);
    const ms = median(runs);
    const base = median(Array.from({ length: 20 }, () => time(() => JSON.stringify(JSON.parse(largest.contents), null, 2)).ms));
    console.log(
      `patchLocaleFile: ${(largest.contents.length / 1024).toFixed(0)} KiB file, ${count} draft(s): median ${ms.toFixed(2)} ms, ` +
        `${(largest.contents.length / 1024 / 1024 / (ms / 1000)).toFixed(1)} MB/s ` +
        `(JSON.parse + JSON.stringify of the same file: ${base.toFixed(2)} ms)`,
    );
  }

  // Filter per keystroke: search, counts, then the chip, as the editor combines them.
  const drafts = new Map([["de::ns0:section0.group0.key0", "draft text"]]);
  const target = model.languages[1];
  const queries = ["t", "te", "tex", "text", "text ", "text 1", "text 19", "text 199", "text 1990"];
  for (const scope of ["target language", "all languages"] as const) {
    const searchLanguages = scope === "all languages" ? model.languages : undefined;
    const statusLanguages = [target];
    const draftInfo = { drafts, draftLanguages: statusLanguages };
    const keystroke = (query: string) => {
      const options = { filterChip: "all" as const, searchQuery: query, namespaces: [], searchLanguages, statusLanguages };
      const searched = filterRows(model.rows, options, "en", target, draftInfo);
      const counts = countRows(searched, statusLanguages, draftInfo);
      const shown = filterRows(searched, { ...options, searchQuery: "", filterChip: "untranslated" }, "en", target, draftInfo);
      return { searched: searched.length, counts, shown: shown.length };
    };
    const first = time(() => keystroke(queries[0]));
    const per: number[] = [];
    for (let round = 0; round < 3; round++) for (const q of queries) per.push(time(() => keystroke(q)).ms);
    const searchedCells = model.rows.length * (1 + (searchLanguages?.length ?? 1));
    console.log(
      `filterRows + countRows, ${scope} (~${searchedCells} searched texts): first keystroke ${first.ms.toFixed(1)} ms ` +
        `(builds the search cache), then median ${median(per).toFixed(1)} ms, worst ${Math.max(...per).toFixed(1)} ms per keystroke`,
    );
  }
}
