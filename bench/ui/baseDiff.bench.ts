// The comparison with a base on the big project: the project as the base, a branch with 1 % of its
// keys changed in every file (modified, removed, added, one plural variant modified), against
// building the model of the branch's files.
// Run: node --expose-gc bench/ui/run.mjs bench/ui/baseDiff.bench.ts
import { computeBaseDiff, diffFingerprints } from "../../ui/src/locale/baseDiff";
import { buildLocaleModel } from "../../ui/src/locale/localeModel";
import type { LocaleFile } from "../../ui/src/locale/types";
import { generateProject, median, project, time } from "./bigProject";

type Tree = Record<string, Record<string, Record<string, string>>>;

/** The branch: of every 400 keys, one modified, one removed, one plural variant modified, one added. */
export function changedBranch(files: readonly LocaleFile[]): LocaleFile[] {
  return files.map((file) => {
    const root = JSON.parse(file.contents) as Tree;
    for (const groups of Object.values(root)) {
      for (const leaves of Object.values(groups)) {
        for (const leaf of Object.keys(leaves)) {
          const k = Number(/\d+/.exec(leaf)?.[0] ?? -1);
          if (k % 400 === 3) leaves[leaf] = `Changed ${leaves[leaf]}`;
          else if (k % 400 === 13) delete leaves[leaf];
          else if (k % 400 === 18 && leaf.endsWith("_one")) leaves[leaf] = `One changed ${leaves[leaf]}`;
          else if (k % 400 === 23) leaves[`added${k}`] = `Added ${file.language} ${k}`;
        }
      }
    }
    return { ...file, contents: JSON.stringify(root, null, 2) + "\n" };
  });
}

export async function run(): Promise<void> {
  const base = generateProject();
  const branch = changedBranch(base);
  const diffs: number[] = [];
  const models: number[] = [];
  let result = computeBaseDiff(base, branch, project);
  for (let i = 0; i < 5; i++) {
    const d = time(() => computeBaseDiff(base, branch, project));
    diffs.push(d.ms);
    result = d.result;
    models.push(time(() => buildLocaleModel(branch, project)).ms);
  }
  const fingerprints = time(() => diffFingerprints(result));
  const diffMs = median(diffs);
  const modelMs = median(models);
  console.log(
    `computeBaseDiff, every file touched: ${result.changedRowIds.size} changed rows, ${result.syntheticRows.length} removed; ` +
      `median of 5 ${diffMs.toFixed(0)} ms vs buildLocaleModel of the branch ${modelMs.toFixed(0)} ms (${(diffMs / modelMs).toFixed(2)}×); ` +
      `fingerprints of every row ${fingerprints.ms.toFixed(1)} ms`,
  );

  // The same change confined to one namespace: the other nine are skipped unparsed.
  const oneNamespace = base.map((file, i) => (file.namespace === "ns0" ? branch[i] : file));
  const confined: number[] = [];
  for (let i = 0; i < 5; i++) confined.push(time(() => computeBaseDiff(base, oneNamespace, project)).ms);
  console.log(`computeBaseDiff, one namespace touched: median of 5 ${median(confined).toFixed(0)} ms`);
}
