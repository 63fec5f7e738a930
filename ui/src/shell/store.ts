// Client of the shell's key-value store plugin. A store is one JSON object file, shared with the
// back end: a value set here is seen there at once, and the file is written shortly after.
import { invoke } from "./ipc";

export interface Store {
  /** The resource id of this handle; every call names it. */
  readonly rid: number;
  /** The path the store was opened with, relative to the application data folder. */
  readonly path: string;
  /** The value under `key`, or undefined when the key is absent (a stored null stays null). */
  get<T = unknown>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  /** Removes `key`; true when it was present. */
  delete(key: string): Promise<boolean>;
  has(key: string): Promise<boolean>;
  keys(): Promise<string[]>;
  values<T = unknown>(): Promise<T[]>;
  entries<T = unknown>(): Promise<Array<[string, T]>>;
  length(): Promise<number>;
  /** Removes every key. */
  clear(): Promise<void>;
  /** Back to the defaults (an empty object). */
  reset(): Promise<void>;
  /** Replaces the contents with the file's. */
  reload(): Promise<void>;
  /** Writes the file now. */
  save(): Promise<void>;
  /** Gives the handle up; the store itself stays open for the back end and other handles. */
  close(): Promise<void>;
}

function storeCall<T>(command: string, args: Record<string, unknown>): Promise<T> {
  return invoke<T>(`plugin:store|${command}`, args);
}

function client(rid: number, path: string): Store {
  const call = <T>(command: string, extra: Record<string, unknown> = {}) =>
    storeCall<T>(command, { rid, ...extra });
  return {
    rid,
    path,
    async get<T>(key: string) {
      const [value, present] = await call<[T, boolean]>("get", { key });
      return present ? value : undefined;
    },
    async set(key, value) {
      if (value === undefined) {
        throw new TypeError(`store value for "${key}" must be JSON; undefined is not`);
      }
      await call<null>("set", { key, value });
    },
    delete: (key) => call<boolean>("delete", { key }),
    has: (key) => call<boolean>("has", { key }),
    keys: () => call<string[]>("keys"),
    values: <T>() => call<T[]>("values"),
    entries: <T>() => call<Array<[string, T]>>("entries"),
    length: () => call<number>("length"),
    clear: async () => {
      await call<null>("clear");
    },
    reset: async () => {
      await call<null>("reset");
    },
    reload: async () => {
      await call<null>("reload");
    },
    save: async () => {
      await call<null>("save");
    },
    close: async () => {
      await invoke<unknown>("plugin:resources|close", { rid });
    },
  };
}

/** Opens (or joins the already open instance of) the store file at `path`. */
export async function loadStore(path: string): Promise<Store> {
  const rid = await storeCall<number>("load", { path });
  return client(rid, path);
}

/** A handle on the store at `path` when some side has it open, otherwise null. */
export async function getStore(path: string): Promise<Store | null> {
  const rid = await storeCall<number | null>("get_store", { path });
  return rid === null ? null : client(rid, path);
}
