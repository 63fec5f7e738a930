import { invoke } from "./ipc";

/// The per-user application data folder.
export function appDataDir(): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory: "AppData" });
}

/// The folder of the application's log files.
export function appLogDir(): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory: "AppLog" });
}

/// The parts joined with "/" and normalised ("." and ".." applied, repeated "/" collapsed).
export function join(...parts: string[]): Promise<string> {
  return invoke<string>("plugin:path|join", { paths: parts });
}
