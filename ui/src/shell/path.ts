import { invoke } from "./ipc";

/// The per-user application data folder.
export function appDataDir(): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory: "AppData" });
}

/// The parts joined with "/" and normalised ("." and ".." applied, repeated "/" collapsed).
export function join(...parts: string[]): Promise<string> {
  return invoke<string>("plugin:path|join", { paths: parts });
}
