// Planning a save on the big project: 1 and 1,000 drafts over 30 files, against calling the
// writer directly on the same files with the same edits.
// Run: node --expose-gc bench/ui/run.mjs bench/ui/savePlan.bench.ts
import { formatCellKey } from "../../ui/src/locale/cellKeys";
import { patchLocaleFile } from "../../ui/src/locale/localeWriter";
import type { LocaleFile } from "../../ui/src/locale/types";
import { planSave, type SaveProject } from "../../ui/src/save/savePlan";
import { gc, generateProject, median, project, time } from "./bigProject";

const saveProject: SaveProject = { localesDir: "locales", sourceLanguage: project.sourceLanguage, format: project.format, branchPrefix: "translations/" };

// `count` drafts spread round-robin over the namespace "ns0" of the first 30 languages' files,
// each on an existing key.
function draftsOver(files: LocaleFile[], count: number, fileCount: number): Map<string, string> {
  const targets = files.filter((f) => f.namespace === "ns0").slice(0, fileCount);
  const drafts = new Map<string, string>();
  for (let i = 0; i < count; i++) {
    const file = targets[i % targets.length];
    const k = Math.floor(i / targets.length) * 10 + (i % 7);
    const keyPath = `section${Math.floor(k / 10) % 20}.group${Math.floor(k / 200) % 10}.key${k}`;
    drafts.set(formatCellKey({ language: file.language, rowId: `ns0:${keyPath}` }), `draft ${i}`);
  }
  return drafts;
}

// What planning does at its core: the writer on every touched file with its own edits.
function writerOnly(files: LocaleFile[], drafts: Map<string, string>): number {
  const byFile = new Map<string, Map<string, string>>();
  for (const [key, text] of drafts) {
    const [language, rowId] = key.split("::");
    const fileKey = `${language}::${rowId.slice(0, rowId.indexOf(":"))}`;
    if (!byFile.has(fileKey)) byFile.set(fileKey, new Map());
    byFile.get(fileKey)!.set(rowId.slice(rowId.indexOf(":") + 1), text);
  }
  let written = 0;
  for (const file of files) {
    const updates = byFile.get(`${file.language}::${file.namespace}`);
    if (updates) written += patchLocaleFile(file.contents, file, updates, [], project).text.length;
  }
  return written;
}

export async function run(): Promise<void> {
  const files = generateProject();
  for (const count of [1, 1000]) {
    const drafts = draftsOver(files, count, 30);
    for (let i = 0; i < 3; i++) {
      planSave(saveProject, drafts, undefined, files);
      writerOnly(files, drafts);
    }
    // Interleaved, so both sides meet the same load and collector.
    gc();
    const planRuns: number[] = [];
    const bareRuns: number[] = [];
    for (let i = 0; i < 21; i++) {
      planRuns.push(time(() => planSave(saveProject, drafts, undefined, files)).ms);
      bareRuns.push(time(() => writerOnly(files, drafts)).ms);
    }
    const plan = median(planRuns);
    const bare = median(bareRuns);
    const written = planSave(saveProject, drafts, undefined, files).files.length;
    console.log(
      `planSave: ${count} draft(s) over ${written} file(s) of ${files.length}: median ${plan.toFixed(1)} ms; ` +
        `patchLocaleFile alone ${bare.toFixed(1)} ms; ratio ${(plan / bare).toFixed(2)}`,
    );
  }
}
