// Minimal shapes this module needs from the locale reader and the project configuration.
// They are structural subsets, so the configuration module's full types fit them as they are.

/** One locale file as read from the working tree. */
export interface LocaleFile {
  language: string;
  namespace: string;
  path: string;
  contents: string;
  lastModified: string;
}

/** Where a locale file came from, without its text. */
export interface LocaleFileId {
  language: string;
  namespace: string;
  path: string;
}

export interface LocaleFormat {
  nested: boolean;
  keySeparator: string;
  lineWidth?: number;
}

export interface LocalePlurals {
  enabled: boolean;
  suffixes: readonly string[];
}

/** The project settings the model and the writer read. */
export interface LocaleProject {
  sourceLanguage: string;
  format: LocaleFormat;
  plurals: LocalePlurals;
  /** Language folder → BCP 47 tag, for folders whose name is not the tag. */
  languageBcp47?: Record<string, string> | undefined;
}

/** What the row filter reads of a base comparison. */
export interface BaseDiffRows {
  changedRowIds: ReadonlySet<string>;
}

/** The result of `check_locales_folder`. */
export interface LocalesFolderCheck {
  exists: boolean;
  /** Folders of the locales folder not named as a language, in byte order. */
  leftOutFolders: string[];
  /** Namespace files below a language folder's first level, relative to the locales folder. */
  nestedFiles: string[];
  /** More such files exist than `nestedFiles` names. */
  nestedFilesTruncated: boolean;
}
