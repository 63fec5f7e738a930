// Project settings under which keys cannot be mapped between the table and the files. The
// editor refuses such a project with one of these messages instead of guessing.

export const EMPTY_SEPARATOR_MESSAGE =
  'The key separator is empty but the locale files are nested, so keys cannot be mapped back to the files. Set a key separator (such as ".") in the project\'s format settings.';

/** The message for plural suffixes that do not begin with "_", or null when all do. */
export function pluralSuffixProblem(suffixes: readonly string[]): string | null {
  const bad = suffixes.filter((s) => !s.startsWith("_"));
  if (bad.length === 0) return null;
  const list = bad.map((s) => JSON.stringify(s)).join(", ");
  return `Plural suffixes must begin with "_" (found ${list}). Change them in the project's plural settings.`;
}
