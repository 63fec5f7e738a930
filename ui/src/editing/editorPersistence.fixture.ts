// A settings store over memory and an editor persistence on it, for the tests of what the editor
// stores: the scope written to, a scope's state, and a wait for the store's promise chain.
// A test file that uses it mocks "@/shell/store".
import { editorDefaults } from "@/editor/state/editorDefaults";
import { freshDefaultSettings, type AppSettings } from "@/settings/schema";
import { createSettingsStore, type SettingsStoreFile } from "@/settings/settingsStore";
import { createEditorPersistence } from "./editorPersistence";
import { editorScopeKey, editorViewKey, type EditorState } from "./storedScopes";

export const NOW = new Date("2025-01-31T09:05:00.000Z");
export const repo = "/data/repos/octo/site";
export const scope = { repo, branch: "main", project: "app" };
export const SCOPE = editorScopeKey(scope);
export const VIEW = editorViewKey(scope);

export function memoryFile(root: unknown) {
  const data = new Map<string, unknown>([["root", root]]);
  const saved: AppSettings[] = [];
  const file: SettingsStoreFile = {
    get: async (key) => data.get(key),
    set: async (key, value) => void data.set(key, value),
    delete: async (key) => data.delete(key),
    save: async () => void saved.push(structuredClone(data.get("root")) as AppSettings),
  };
  return { file, saved };
}

export async function setup(stored: Partial<AppSettings> = {}) {
  const { file, saved } = memoryFile({ ...freshDefaultSettings(), ...stored });
  const settings = createSettingsStore(async () => file);
  await settings.ready();
  saved.length = 0;
  const persistence = createEditorPersistence({ settings, now: () => NOW });
  return { settings, saved, persistence };
}

/** A scope's state: the defaults of an en → de project, one language shown, with `over` on top. */
export function state(over: Partial<EditorState> = {}): EditorState {
  return { ...editorDefaults({ languages: ["de", "en"], sourceLanguage: "en" }), showAllLanguages: false, ...over };
}

// Lets queued microtasks and the store's promise chain run.
export const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};
