// A clone's folder path as a route parameter: URL-safe Base64 of its UTF-8 bytes, no padding.
// Decoding is strict so that every folder has exactly one repoId.

const URL_SAFE = /^[A-Za-z0-9_-]*$/;

/** The URL-safe Base64 (no "=" padding) of `path`'s UTF-8 bytes. */
export function encodeRepoId(path: string): string {
  const bytes = new TextEncoder().encode(path);
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

/** The path `repoId` stands for; throws when it is not canonical unpadded URL-safe Base64 of UTF-8. */
export function decodeRepoId(repoId: string): string {
  if (!URL_SAFE.test(repoId) || repoId.length % 4 === 1) {
    throw new Error(`Invalid repository id: ${repoId}`);
  }
  const padded = repoId.replace(/-/g, "+").replace(/_/g, "/") + "=".repeat((4 - (repoId.length % 4)) % 4);
  const binary = atob(padded);
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  let path: string;
  try {
    path = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    throw new Error(`Invalid repository id (not UTF-8): ${repoId}`);
  }
  // Unused low bits must be zero; otherwise two ids would name one folder.
  if (encodeRepoId(path) !== repoId) throw new Error(`Invalid repository id: ${repoId}`);
  return path;
}

/** The path `repoId` stands for, or null when it is not a valid id. */
export function tryDecodeRepoId(repoId: string): string | null {
  try {
    return decodeRepoId(repoId);
  } catch {
    return null;
  }
}
