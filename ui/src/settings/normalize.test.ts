import { NewerSettingsError, hasOtherSchemaVersion, normalizeSettings } from "./normalize";
import { filterChipSchema, freshDefaultSettings, type AppSettings, type ManagedCloneRecord } from "./schema";
import { isUtcTimestamp } from "./timestamp";

const clone = (over: Partial<ManagedCloneRecord> & Record<string, unknown> = {}): ManagedCloneRecord => ({
  owner: "acme",
  name: "app",
  displayName: "acme/app",
  sourceUrl: "https://github.com/acme/app",
  addedAt: "2024-01-01T10:00:00Z",
  lastOpenedAt: "2024-01-02T10:00:00.123Z",
  ...over,
});

const v3 = (over: Record<string, unknown> = {}) => ({ schemaVersion: 3, ...over });
const defaults = freshDefaultSettings();
const withDefaults = (over: Partial<AppSettings>): AppSettings => ({ ...freshDefaultSettings(), ...over });

const view = { targetLanguage: "de" };
const viewRead = {
  targetLanguage: "de",
  showAllLanguages: false,
  viewMode: "responsive",
  namespaces: [],
  expandedPluralRowIds: [],
  detailsCollapsed: true,
};

describe("normalizeSettings", () => {
  it.each<[string, unknown, AppSettings]>([
    ["nothing stored", undefined, defaults],
    ["null", null, defaults],
    ["a list", [1, 2], defaults],
    ["a number", 7, defaults],
    ["a text", "root", defaults],
    ["an empty version-3 object", v3(), defaults],
    [
      "a valid object keeps every field",
      v3({
        managedClones: [clone({ lastProject: "web", lastPr: { number: 12, headRefName: "feature" } })],
        windowState: { width: 800, height: 600, x: -4, y: 10 },
        aiKeyRef: "",
        aiChatOpen: true,
        aiChatWidth: 1200,
        editorDrafts: { "/r::main::web": { "de::common:title": "Titel" } },
      }),
      withDefaults({
        managedClones: [clone({ lastProject: "web", lastPr: { number: 12, headRefName: "feature" } })],
        windowState: { width: 800, height: 600, x: -4, y: 10 },
        aiKeyRef: "",
        aiChatOpen: true,
        aiChatWidth: 1200,
        editorDrafts: { "/r::main::web": { "de::common:title": "Titel" } },
      }),
    ],
    [
      "legacy version 2: only window state, provider, key reference and header tabs survive",
      {
        schemaVersion: 2,
        managedClones: [clone()],
        windowState: { width: 800, height: 600 },
        aiProvider: "gemini",
        aiKeyRef: "k",
        aiChatOpen: true,
        lastUsedHeaderTabByRepo: { "/r": "prs" },
        editorDrafts: { "/r::main::web": { a: "b" } },
      },
      withDefaults({ windowState: { width: 800, height: 600 }, aiKeyRef: "k", lastUsedHeaderTabByRepo: { "/r": "prs" } }),
    ],
    [
      "no version: migrated, invalid carried fields dropped",
      { windowState: { width: 0, height: 600 }, aiKeyRef: 5, lastUsedHeaderTabByRepo: { "/r": "files" } },
      defaults,
    ],
    [
      "a bad clone is dropped alone; window state and key reference are lost on repair",
      v3({
        managedClones: [clone({ name: "one" }), clone({ name: "two", addedAt: "" }), clone({ name: "three" })],
        windowState: { width: 800, height: 600 },
        aiKeyRef: "k",
        aiChatOpen: true,
      }),
      withDefaults({ managedClones: [clone({ name: "one" }), clone({ name: "three" })], aiChatOpen: true }),
    ],
    [
      "lastPr with number 0 is dropped, the clone stays",
      v3({ managedClones: [clone({ lastProject: "web", lastPr: { number: 0, headRefName: "x" } })] }),
      withDefaults({ managedClones: [clone({ lastProject: "web" })] }),
    ],
    [
      "lastPr with an empty head branch is dropped",
      v3({ managedClones: [clone({ lastPr: { number: 3, headRefName: "" } })] }),
      withDefaults({ managedClones: [clone()] }),
    ],
    [
      "impossible dates and offsets invalidate the clone",
      v3({
        managedClones: [
          clone({ name: "leap", addedAt: "2023-02-29T10:00:00Z" }),
          clone({ name: "offset", lastOpenedAt: "2024-01-01T10:00:00+01:00" }),
          clone({ name: "ok", addedAt: "2024-02-29T10:00Z" }),
        ],
      }),
      withDefaults({ managedClones: [clone({ name: "ok", addedAt: "2024-02-29T10:00Z" })] }),
    ],
    [
      "view modes: legacy names mapped, anything else responsive",
      v3({
        editorViewState: {
          a: { ...view, viewMode: "split" },
          b: { ...view, viewMode: "unified" },
          c: { ...view, viewMode: "grid" },
          d: { ...view },
          e: { ...view, viewMode: "one" },
        },
      }),
      withDefaults({
        editorViewState: {
          a: { ...viewRead, viewMode: "two" },
          b: { ...viewRead, viewMode: "one" },
          c: { ...viewRead, viewMode: "responsive" },
          d: { ...viewRead },
          e: { ...viewRead, viewMode: "one" },
        },
      } as Partial<AppSettings>),
    ],
    [
      "a bad view state is dropped alone",
      v3({ editorViewState: { good: view, bad: { targetLanguage: "" } }, aiChatOpen: true }),
      withDefaults({ editorViewState: { good: viewRead } as AppSettings["editorViewState"], aiChatOpen: true }),
    ],
    [
      "drafts: only the bad cell or scope goes",
      v3({ editorDrafts: { s1: { a: "A", b: 2 }, s2: "not a map", s3: { c: "C" } } }),
      withDefaults({ editorDrafts: { s1: { a: "A" }, s3: { c: "C" } } }),
    ],
    [
      "deletions: only the bad element or scope goes",
      v3({ editorDeletions: { s1: ["a", 3, "b"], s2: { x: 1 }, s3: [] } }),
      withDefaults({ editorDeletions: { s1: ["a", "b"], s3: [] } }),
    ],
    [
      "viewed marks: a bad scope goes, the others stay",
      v3({ prViewedStore: { version: 1, scopes: { good: { r: "f" }, bad: 4, mixed: { r: "f", q: null } } } }),
      withDefaults({ prViewedStore: { version: 1, scopes: { good: { r: "f" }, mixed: { r: "f" } } } }),
    ],
    [
      "viewed marks of version 2 start over",
      v3({ prViewedStore: { version: 2, scopes: { a: { r: "f" } } } }),
      defaults,
    ],
    ["viewed marks stored as a list start over", v3({ prViewedStore: [] }), defaults],
    ["aiChatWidth stored as text reads as 380", v3({ aiChatWidth: "wide" }), defaults],
    ["aiChatWidth 1200 is kept", v3({ aiChatWidth: 1200 }), withDefaults({ aiChatWidth: 1200 })],
    [
      "a bad header-tab map falls back as a whole",
      v3({ lastUsedHeaderTabByRepo: { a: "prs", b: "files" }, aiChatOpen: true }),
      withDefaults({ aiChatOpen: true }),
    ],
    [
      "fields stored as null fall back to their defaults",
      v3({ managedClones: null, aiChatOpen: null, aiAutoSuggestEmpty: false }),
      withDefaults({ aiAutoSuggestEmpty: false }),
    ],
    [
      "unknown keys vanish at every level",
      v3({
        futureFlag: true,
        managedClones: [{ ...clone(), colour: "red" }],
        windowState: { width: 1, height: 2, maximised: true },
        prViewedStore: { version: 1, scopes: {}, extra: 1 },
      }),
      withDefaults({ managedClones: [clone()], windowState: { width: 1, height: 2 } }),
    ],
  ])("%s", (_label, stored, expected) => {
    const result = normalizeSettings(stored);
    // Strict: a dropped optional member must be absent, not present as undefined.
    expect(result).toStrictEqual(expected);
  });

  it("keeps the declared field order", () => {
    const result = normalizeSettings(
      v3({ lastUsedHeaderTabByRepo: {}, aiKeyRef: "k", windowState: { width: 1, height: 1 } }),
    );
    expect(Object.keys(result)).toEqual([
      "schemaVersion",
      "managedClones",
      "windowState",
      "aiProvider",
      "aiKeyRef",
      "editorViewState",
      "editorDrafts",
      "editorDeletions",
      "editorDraftBases",
      "editorDraftAuthors",
      "prViewedStore",
      "aiAutoSuggestEmpty",
      "aiChatOpen",
      "aiChatWidth",
      "lastUsedHeaderTabByRepo",
    ]);
  });

  it.each([4, 3.5, 100])("refuses schemaVersion %s from a newer app", (version) => {
    expect(() => normalizeSettings({ schemaVersion: version, managedClones: [clone()] })).toThrow(
      NewerSettingsError,
    );
  });

  it("never shares the defaults between results", () => {
    const first = normalizeSettings(undefined);
    const second = normalizeSettings(undefined);
    expect(first.managedClones).not.toBe(second.managedClones);
    expect(first.prViewedStore).not.toBe(second.prViewedStore);
  });
});

describe("hasOtherSchemaVersion", () => {
  it.each<[unknown, boolean]>([
    [undefined, false],
    [null, false],
    [[], false],
    [{}, true],
    [{ schemaVersion: 2 }, true],
    [{ schemaVersion: "3" }, true],
    [{ schemaVersion: 3 }, false],
  ])("%j → %s", (stored, expected) => {
    expect(hasOtherSchemaVersion(stored)).toBe(expected);
  });
});

describe("isUtcTimestamp", () => {
  it.each<[string, boolean]>([
    ["2024-02-29T10:00Z", true],
    ["2024-01-01T10:00:00.123456Z", true],
    ["2000-02-29T00:00:00Z", true],
    ["1900-02-29T00:00:00Z", false],
    ["2023-02-29T10:00:00Z", false],
    ["2024-04-31T10:00:00Z", false],
    ["2024-13-01T10:00:00Z", false],
    ["2024-01-01T24:00:00Z", false],
    ["2024-01-01T10:60Z", false],
    ["2024-01-01T10:00:60Z", false],
    ["2024-01-01T10:00:00.Z", false],
    ["2024-01-01T10:00:00+01:00", false],
    ["2024-01-01T10:00:00", false],
    ["2024-01-01 10:00:00Z", false],
    ["", false],
  ])("%s → %s", (text, expected) => {
    expect(isUtcTimestamp(text)).toBe(expected);
  });
});

describe("filterChipSchema", () => {
  it.each<[unknown, string | null]>([
    ["all", "all"],
    ["translated", "translated"],
    ["untranslated", "untranslated"],
    ["modified", "modified"],
    ["changed-in-pr", "all"],
    ["changed", null],
    [null, null],
  ])("%j → %s", (value, expected) => {
    const result = filterChipSchema.safeParse(value);
    expect(result.success ? result.data : null).toBe(expected);
  });
});
