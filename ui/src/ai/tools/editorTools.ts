// The chat's tool table, the declarations sent with every chat call, and the dispatcher.
import type { ZodIssue } from "zod";
import type { ChatToolDeclaration } from "@/ai/aiTypes";
import type { EditorChatContext } from "@/ai/chat/editorChatContext";
import {
  askUser,
  getKeys,
  getProjectOverview,
  getTranslationPrompts,
  listChangedTranslations,
  listFilteredKeys,
  listRemovedKeys,
  listUntranslated,
  searchKeys,
} from "./readTools";
import type { EditorTool, ToolResult } from "./toolTypes";
import { aiTranslateKeys } from "./translateTool";
import { restoreRemovedKeys, revertDrafts, setEditorView, setKeysViewed, setTranslations } from "./writeTools";

export const editorTools: readonly EditorTool[] = [
  getProjectOverview,
  askUser,
  getTranslationPrompts,
  listChangedTranslations,
  searchKeys,
  getKeys,
  listFilteredKeys,
  listUntranslated,
  setTranslations,
  revertDrafts,
  aiTranslateKeys,
  setEditorView,
  setKeysViewed,
  listRemovedKeys,
  restoreRemovedKeys,
];

export const chatToolDeclarations: readonly ChatToolDeclaration[] = editorTools.map(({ name, description, parameters }) => ({
  name,
  description,
  parameters,
}));

const byName = new Map(editorTools.map((t) => [t.name, t]));

function issueText(issue: ZodIssue): string {
  const path = issue.path.length > 0 ? issue.path.join(".") : "(root)";
  return `${path} ${issue.message}`;
}

/** Runs one tool against the context; unknown names and ill-shaped arguments come back as {error}. */
export async function dispatchEditorTool(
  ctx: EditorChatContext,
  name: string,
  args: unknown,
  signal: AbortSignal = new AbortController().signal,
): Promise<ToolResult> {
  const entry = byName.get(name);
  if (!entry) return { error: `Unknown tool "${name}".` };
  const checked = entry.validator.safeParse(args ?? {});
  if (!checked.success) return { error: `Invalid arguments for ${name}: ${checked.error.issues.map(issueText).join("; ")}` };
  return await entry.run(ctx, checked.data, signal);
}
