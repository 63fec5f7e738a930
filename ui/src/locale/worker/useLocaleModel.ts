// The locale model of the files read: usually built in the worker that read them; otherwise built
// in a worker of its own, so the page keeps drawing while a large project is modelled.
import { useEffect, useMemo, useState } from "react";
import { buildLocaleModel, type LocaleModel } from "../localeModel";
import type { LocaleFile, LocaleProject } from "../types";
import { buildModelInWorker, cachedModel, modelSettingsKey, rememberModel, workersAvailable } from "./readInWorker";

/**
 * The model of `files` for `project`, null while it is being built. Where the page has no workers
 * (tests), it is built at once, as before; when the worker fails, it is built on the page.
 */
export function useLocaleModel(files: readonly LocaleFile[] | undefined, project: LocaleProject): LocaleModel | null {
  const key = useMemo(() => modelSettingsKey(project), [project]);
  const inline = !workersAvailable();
  const direct = useMemo(() => (inline && files ? buildLocaleModel(files, project) : null), [inline, files, project]);
  const [result, setResult] = useState<{ files: readonly LocaleFile[]; key: string; model: LocaleModel } | null>(null);

  useEffect(() => {
    if (inline || !files || cachedModel(files, key)) return;
    let live = true;
    const settle = (model: LocaleModel) => {
      rememberModel(files, key, model);
      if (live) setResult({ files, key, model });
    };
    const job = buildModelInWorker(files, project);
    job.model.then(settle, () => {
      if (live) settle(buildLocaleModel(files, project));
    });
    return () => {
      live = false;
      job.cancel();
    };
    // `key` stands for the project's settings the model reads.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [inline, files, key]);

  if (inline) return direct;
  if (!files) return null;
  const cached = cachedModel(files, key);
  if (cached) return cached;
  return result && result.files === files && result.key === key ? result.model : null;
}
