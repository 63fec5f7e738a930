// Reading a project's files and building their model in a worker, for the page: the files arrive
// as their bytes, each text decoded when first asked for; the model arrives a batch of rows per task.
import { workerCaller, type WorkerPort } from "@/lib/workerCall";
import type { LocaleModel } from "../localeModel";
import type { LocaleFile, LocaleProject } from "../types";
import type { TextSource } from "./baseDiffFiles";
import { ModelDecoder } from "./compactModel";
import { FileTexts } from "./textPlaces";
import type { FilesPart, ModelRequest, ReadArgs, WorkerPart } from "./modelWorker";

const startModelWorker = () => new Worker(new URL("./modelWorker.ts", import.meta.url), { type: "module" });

export const workersAvailable = () => typeof Worker !== "undefined";

/** The fields of a project the model reads, as plain data a worker can receive. */
export function modelProject(project: LocaleProject): LocaleProject {
  const { sourceLanguage, format, plurals, languageBcp47 } = project;
  return {
    sourceLanguage,
    format: { ...format },
    plurals: { enabled: plurals.enabled, suffixes: [...plurals.suffixes] },
    ...(languageBcp47 ? { languageBcp47: { ...languageBcp47 } } : {}),
  };
}

/** The project's settings the model reads, as one text: models are kept per files and this key. */
export const modelSettingsKey = (project: LocaleProject) => JSON.stringify(modelProject(project));

// The models built, per files read and project settings: reopening the editor on files still
// cached takes their model at once. Held as long as the files are.
const built = new WeakMap<readonly LocaleFile[], Map<string, LocaleModel>>();

export function cachedModel(files: readonly LocaleFile[], key: string): LocaleModel | undefined {
  return built.get(files)?.get(key);
}

export function rememberModel(files: readonly LocaleFile[], key: string, model: LocaleModel): void {
  let byKey = built.get(files);
  if (!byKey) built.set(files, (byKey = new Map()));
  byKey.set(key, model);
}

// The bytes each file's text is still held as, until the text is replaced: a worker is sent those.
const sources = new WeakMap<LocaleFile, TextSource>();

/** The bytes `file`'s text decodes from, when the page holds it so. */
export const textSourceOf = (file: LocaleFile): TextSource | undefined => sources.get(file);

// A file whose text is decoded from the bytes read when first asked for, then kept: the editor
// reads the texts only to save or add keys, and the bytes take half the room of the text. The model
// reads its cells' texts out of the same decoded texts.
function lazyFile(item: Record<string, unknown>, bytes: Uint8Array, texts: FileTexts, at: number): LocaleFile {
  const [start, end] = item.contents as [number, number];
  let text: string | undefined;
  const file = { ...item } as unknown as LocaleFile;
  sources.set(file, { bytes, start, end });
  Object.defineProperty(file, "contents", {
    enumerable: true,
    configurable: true,
    get: () => (text ??= texts.file(at)),
    set: (value: string) => {
      text = value;
      sources.delete(file);
    },
  });
  return file;
}

/** The files of `part`, and their texts as the model reads them. */
function readFilesPart(part: FilesPart): { files: LocaleFile[]; texts: FileTexts } {
  const texts = new FileTexts(
    part.text,
    part.items.map((item) => item.contents as [number, number]),
    part.bases ?? [],
  );
  return { files: part.items.map((item, i) => lazyFile(item, part.text, texts, i)), texts };
}

export const filesOfPart = (part: FilesPart): LocaleFile[] => readFilesPart(part).files;

// A worker of its own for each job, ended with it, so the memory the work used goes with it.
function runJob(request: ModelRequest, start: () => WorkerPort) {
  let files: LocaleFile[] | null = null;
  // The model's texts may point into the files' bytes, which come first.
  let decoder: ModelDecoder | null = null;
  const job = workerCaller<ModelRequest, void, WorkerPart>(start, 0);
  const onPart = (part: WorkerPart) => {
    if (part.kind === "files") {
      const read = readFilesPart(part);
      files = read.files;
      if (request.project) decoder = new ModelDecoder(read.texts);
    } else if (request.project) (decoder ??= new ModelDecoder()).add(part);
    else throw new Error("a model part that was not asked for");
  };
  const done = job.call(request, { onPart }).then(() => ({ files, model: request.project ? (decoder ?? new ModelDecoder()).model() : null }));
  return { done, cancel: () => job.dispose() };
}

/**
 * Reads the project's files in a worker and, when `project` is given, builds their model there;
 * the model is remembered for the files. Rejects with the command's failure value, an Error, or a
 * WorkerBroken when the worker could not do the work.
 */
export async function readFilesInWorker(read: ReadArgs, project: LocaleProject | null, start: () => WorkerPort = startModelWorker): Promise<LocaleFile[]> {
  const { done } = runJob({ read, project: project ? modelProject(project) : null }, start);
  const { files, model } = await done;
  if (!files) throw new Error("the worker sent no files");
  if (model && project) rememberModel(files, modelSettingsKey(project), model);
  return files;
}

/** Builds the model of files already read in a worker; `cancel` drops the work. */
export function buildModelInWorker(files: readonly LocaleFile[], project: LocaleProject, start: () => WorkerPort = startModelWorker) {
  const { done, cancel } = runJob({ files, project: modelProject(project) }, start);
  return {
    model: done.then(({ model }) => {
      if (!model) throw new Error("the worker sent no model");
      return model;
    }),
    cancel,
  };
}
