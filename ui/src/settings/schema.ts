// The settings object kept under "root" in settings.json: its rules, defaults and legacy readings.
import { z } from "zod";
import { filterChipValues } from "@/locale/rowFilter";
import { isUtcTimestamp } from "./timestamp";

export const settingsSchemaVersion = 3;
export const prViewedStoreVersion = 1;
export const minAiChatWidth = 300;
export const maxAiChatWidth = 900;
export const defaultAiChatWidth = 380;
export const defaultHeaderTab = "branches";

export type ViewMode = "responsive" | "two" | "one";
export type HeaderTab = "prs" | "branches";

export interface LastPr {
  number: number;
  headRefName: string;
}

export interface ManagedCloneRecord {
  owner: string;
  name: string;
  displayName: string;
  sourceUrl: string;
  addedAt: string;
  lastOpenedAt: string;
  lastProject?: string;
  lastPr?: LastPr;
}

export interface WindowState {
  width: number;
  height: number;
  x?: number;
  y?: number;
}

export interface EditorViewState {
  targetLanguage: string;
  showAllLanguages: boolean;
  viewMode: ViewMode;
  namespaces: string[];
  expandedPluralRowIds: string[];
  detailsCollapsed: boolean;
  lastUpdatedAt?: string;
}

export interface PrViewedStore {
  version: 1;
  scopes: Record<string, Record<string, string>>;
}

export interface AppSettings {
  schemaVersion: 3;
  managedClones: ManagedCloneRecord[];
  windowState?: WindowState;
  aiProvider: "gemini";
  aiKeyRef?: string;
  editorViewState: Record<string, EditorViewState>;
  editorDrafts: Record<string, Record<string, string>>;
  editorDeletions: Record<string, string[]>;
  /** Per scope: cell key → the saved value its draft started from. Absent for drafts of older builds. */
  editorDraftBases: Record<string, Record<string, string>>;
  /** Per scope: cell key → "chat" or "bulk" for drafts the machine wrote. Absent: the user's draft. */
  editorDraftAuthors: Record<string, Record<string, string>>;
  prViewedStore: PrViewedStore;
  aiAutoSuggestEmpty: boolean;
  aiChatOpen: boolean;
  aiChatWidth: number;
  lastUsedHeaderTabByRepo: Record<string, HeaderTab>;
}

/** True for a JSON object that is not a list. */
export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// Optional members that a rule dropped come out of zod as present-but-undefined; the stored JSON
// and identity checks want them absent.
function withoutUndefined<T extends object>(value: T): T {
  const out: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value)) {
    if (member !== undefined) out[key] = member;
  }
  return out as T;
}

const nonEmptyText = z.string().min(1);
export const utcTimestampSchema = z.string().refine(isUtcTimestamp, { message: "Invalid UTC timestamp" });

const lastPrSchema = z.object({
  number: z.number().int().positive(),
  headRefName: nonEmptyText,
});

export const managedCloneRecordSchema: z.ZodType<ManagedCloneRecord, z.ZodTypeDef, unknown> = z
  .object({
    owner: nonEmptyText,
    name: nonEmptyText,
    displayName: nonEmptyText,
    sourceUrl: nonEmptyText,
    addedAt: utcTimestampSchema,
    lastOpenedAt: utcTimestampSchema,
    lastProject: nonEmptyText.optional(),
    // A broken pull-request memory is forgotten; the clone itself stays.
    lastPr: lastPrSchema.optional().catch(undefined),
  })
  .transform(withoutUndefined);

export const windowStateSchema: z.ZodType<WindowState, z.ZodTypeDef, unknown> = z
  .object({
    width: z.number().int().positive(),
    height: z.number().int().positive(),
    x: z.number().int().optional(),
    y: z.number().int().optional(),
  })
  .transform(withoutUndefined);

function readViewMode(value: unknown): ViewMode {
  if (value === "split") return "two";
  if (value === "unified") return "one";
  if (value === "two" || value === "one" || value === "responsive") return value;
  return "responsive";
}

export const editorViewStateSchema: z.ZodType<EditorViewState, z.ZodTypeDef, unknown> = z
  .object({
    targetLanguage: nonEmptyText,
    showAllLanguages: z.boolean().default(false),
    viewMode: z.unknown().transform(readViewMode),
    namespaces: z.array(z.string()).default([]),
    expandedPluralRowIds: z.array(z.string()).default([]),
    detailsCollapsed: z.boolean().default(true),
    lastUpdatedAt: utcTimestampSchema.optional(),
  })
  .transform(withoutUndefined);

export const draftMapSchema = z.record(z.string(), z.string());
export const deletionListSchema = z.array(z.string());

const viewedScopesSchema = z.record(z.string(), z.record(z.string(), z.string()));

function freshPrViewedStore(): PrViewedStore {
  return { version: 1, scopes: {} };
}

// Anything that is not a version-1 object is an older or foreign shape: start over.
const prViewedStoreSchema: z.ZodType<PrViewedStore, z.ZodTypeDef, unknown> = z.unknown().pipe(
  z.union([
    z
      .object({ version: z.literal(1), scopes: viewedScopesSchema.default({}) })
      .transform((v): PrViewedStore => ({ version: 1, scopes: v.scopes })),
    z
      .unknown()
      .refine((v) => !isPlainObject(v) || v.version !== prViewedStoreVersion)
      .transform(freshPrViewedStore),
  ]),
);

export const filterChipSchema = z.preprocess(
  (value) => (value === "changed-in-pr" ? "all" : value),
  z.enum(filterChipValues),
);

const headerTabMapSchema = z.record(z.string(), z.enum(["prs", "branches"]));

/** The rule of every field that has a default, in the object's order. */
export const fieldSchemas = {
  managedClones: z.array(managedCloneRecordSchema).default([]),
  aiProvider: z.literal("gemini").default("gemini"),
  editorViewState: z.record(z.string(), editorViewStateSchema).default({}),
  editorDrafts: z.record(z.string(), draftMapSchema).default({}),
  editorDeletions: z.record(z.string(), deletionListSchema).default({}),
  editorDraftBases: z.record(z.string(), draftMapSchema).default({}),
  editorDraftAuthors: z.record(z.string(), draftMapSchema).default({}),
  prViewedStore: prViewedStoreSchema.optional().transform((v) => v ?? freshPrViewedStore()),
  aiAutoSuggestEmpty: z.boolean().default(true),
  aiChatOpen: z.boolean().default(false),
  aiChatWidth: z.unknown().transform((v) => (typeof v === "number" ? v : defaultAiChatWidth)),
  lastUsedHeaderTabByRepo: headerTabMapSchema.default({}),
} as const;

export type DefaultedField = keyof typeof fieldSchemas;

export const appSettingsSchema: z.ZodType<AppSettings, z.ZodTypeDef, unknown> = z
  .object({
    schemaVersion: z.literal(3),
    managedClones: fieldSchemas.managedClones,
    windowState: windowStateSchema.optional(),
    aiProvider: fieldSchemas.aiProvider,
    aiKeyRef: z.string().optional(),
    editorViewState: fieldSchemas.editorViewState,
    editorDrafts: fieldSchemas.editorDrafts,
    editorDeletions: fieldSchemas.editorDeletions,
    editorDraftBases: fieldSchemas.editorDraftBases,
    editorDraftAuthors: fieldSchemas.editorDraftAuthors,
    prViewedStore: fieldSchemas.prViewedStore,
    aiAutoSuggestEmpty: fieldSchemas.aiAutoSuggestEmpty,
    aiChatOpen: fieldSchemas.aiChatOpen,
    aiChatWidth: fieldSchemas.aiChatWidth,
    lastUsedHeaderTabByRepo: fieldSchemas.lastUsedHeaderTabByRepo,
  })
  .transform(withoutUndefined);

/** A new defaults object, sharing nothing with any other. */
export function freshDefaultSettings(): AppSettings {
  return {
    schemaVersion: 3,
    managedClones: [],
    aiProvider: "gemini",
    editorViewState: {},
    editorDrafts: {},
    editorDeletions: {},
    editorDraftBases: {},
    editorDraftAuthors: {},
    prViewedStore: freshPrViewedStore(),
    aiAutoSuggestEmpty: true,
    aiChatOpen: false,
    aiChatWidth: defaultAiChatWidth,
    lastUsedHeaderTabByRepo: {},
  };
}
