import type { z } from "zod";
import type { EditorChatContext } from "@/ai/chat/editorChatContext";
import type { JsonSchema } from "./toolSchemas";

export type ToolResult = Record<string, unknown>;

export interface EditorTool<A = unknown> {
  name: string;
  description: string;
  parameters: JsonSchema;
  validator: z.ZodType<A, z.ZodTypeDef, unknown>;
  run(ctx: EditorChatContext, args: A, signal: AbortSignal): ToolResult | Promise<ToolResult>;
}

/** Keeps the argument type of each entry while the table holds them side by side. */
export function tool<A>(entry: EditorTool<A>): EditorTool<unknown> {
  return entry as EditorTool<unknown>;
}
