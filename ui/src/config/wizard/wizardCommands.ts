// The configuration storage commands the wizard calls.

import { isAppError } from "@/lib/appError";
import { invokeCommand } from "@/lib/invokeCommand";

/** Stores `raw` as the clone's local configuration. */
export async function writeLocalConfig(repoPath: string, raw: string): Promise<void> {
  await invokeCommand("write_local_translations_config", { repoPath, raw });
}

/** Writes `.translations.json` at the repository root; `config_already_exists` unless `overwrite`. */
export async function writeRepoConfig(repoPath: string, contents: string, overwrite: boolean): Promise<void> {
  await invokeCommand("write_translations_config", { repoPath, contents, overwrite });
}

/** The text of the repository's committed `.translations.json`. */
export async function readRepoConfig(repoPath: string): Promise<string> {
  return invokeCommand<string>("read_translations_config", { repoPath });
}

/** The clone's saved configuration as a JSON value, or undefined when none is saved. */
export async function readStoredConfig(repoPath: string): Promise<unknown> {
  let text: string;
  try {
    text = await invokeCommand<string>("read_local_translations_config", { repoPath });
  } catch (failure) {
    if (isAppError(failure) && failure.kind === "local_config_missing") return undefined;
    throw failure;
  }
  return JSON.parse(text) as unknown;
}
