// What a scope with nothing saved opens on.
import type { LocaleModel } from "@/locale/localeModel";
import { firstTargetLanguage } from "@/editor/sidebar/viewRules";
import type { EditorState } from "@/editing/storedScopes";

/** The state of a scope with nothing saved. */
export function editorDefaults(model: Pick<LocaleModel, "languages" | "sourceLanguage">): EditorState {
  return {
    targetLanguage: firstTargetLanguage(model.languages, model.sourceLanguage) ?? model.sourceLanguage,
    showAllLanguages: true,
    viewMode: "responsive",
    namespaces: [],
    expandedPluralRowIds: [],
    detailsCollapsed: true,
    searchQuery: "",
    filterChip: "all",
    drafts: new Map(),
    deletions: new Set(),
  };
}
