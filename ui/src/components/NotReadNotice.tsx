import type { ReactNode } from "react";
import { mergeClassNames } from "./mergeClassNames";

const shownNested = 5;

export interface NotReadNoticeProps {
  /** Folders of the locales folder that are not named as a language. */
  leftOutFolders: readonly string[];
  /** Files, or folders with their counts, below a language folder's first level. */
  nested: readonly string[];
  /** More nested files exist than `nested` names. */
  nestedMore?: boolean;
  className?: string;
}

function codeList(items: readonly string[]): ReactNode[] {
  return items.flatMap((item, i) => [i > 0 ? ", " : null, <code key={item}>{item}</code>]);
}

/**
 * What the editor leaves out of a locales folder, so nothing is skipped without a word: folders
 * that are no language tag, and namespace files in folders below a language folder.
 */
export function NotReadNotice({ leftOutFolders, nested, nestedMore = false, className }: NotReadNoticeProps) {
  if (leftOutFolders.length === 0 && nested.length === 0) return null;
  const more = nested.length - shownNested;
  return (
    <div
      role="note"
      aria-label="Not read"
      className={mergeClassNames("flex flex-col gap-1 rounded-md border border-amber-300 bg-amber-50 p-3 text-sm leading-normal text-amber-900", className)}
    >
      {leftOutFolders.length > 0 ? (
        <p>
          Not read as languages: {codeList(leftOutFolders)}. A language folder is named with a language tag, such as{" "}
          <code>pt-BR</code> or <code>pt_BR</code>.
        </p>
      ) : null}
      {nested.length > 0 ? (
        <p>
          Not read: files below a language folder's first level, in {codeList(nested.slice(0, shownNested))}
          {more > 0 ? ` and ${nestedMore ? "over " : ""}${more} more` : nestedMore ? " and more" : ""}. Only files directly in a language folder
          are read, such as <code>en/common.json</code>.
        </p>
      ) : null}
    </div>
  );
}
