// Reading an ask_user call's arguments: shared by the tool and the question card.
import { z } from "zod";

export const MAX_ASK_OPTIONS = 6;

const askArgs = z.object({
  question: z.string(),
  options: z.array(z.object({ label: z.string(), value: z.string().optional(), detail: z.string().optional() })).optional(),
});

export interface AskOption {
  label: string;
  text: string;
  detail?: string;
}

export interface AskQuestion {
  question: string;
  options: AskOption[];
}

/** The question and its usable options (non-blank labels, the first six); null when unreadable. */
export function askUserQuestion(args: unknown): AskQuestion | null {
  const parsed = askArgs.safeParse(args);
  if (!parsed.success) return null;
  const question = parsed.data.question.trim();
  if (question === "") return null;
  const options = (parsed.data.options ?? [])
    .filter((o) => o.label.trim() !== "")
    .slice(0, MAX_ASK_OPTIONS)
    .map((o) => ({
      label: o.label.trim(),
      text: (o.value ?? o.label).trim(),
      ...(o.detail !== undefined ? { detail: o.detail } : {}),
    }));
  return { question, options };
}
