// One tool call of an assistant message: a collapsible line with its status and a summary.
import { useState } from "react";
import { AlertTriangle, Check, ChevronDown, ChevronRight, Loader2 } from "lucide-react";
import { OutsideName } from "@/components/OutsideName";
import { visibleControlsInLines } from "@/lib/outsideName";

export interface TracePart {
  toolName: string;
  args?: unknown;
  result?: unknown;
  /** The part ended without a result (the turn stopped or failed). */
  incomplete?: boolean;
}

const COUNTERS: [string, string, boolean][] = [
  ["applied", "written", false],
  ["reverted", "reverted", false],
  ["translated", "translated", false],
  ["failed", "failed", true],
  ["totalMatches", "matches", false],
  ["totalMissing", "untranslated", false],
  ["totalDrafts", "drafts", false],
  ["totalDeletions", "deletions", true],
];

const LISTS: [string, string][] = [
  ["notFound", "not found"],
  ["rejected", "rejected"],
];

export function toolCallSummary(part: TracePart): string {
  if (part.result === undefined) return "running…";
  const result = (typeof part.result === "object" && part.result !== null ? part.result : {}) as Record<string, unknown>;
  if (typeof result.error === "string") return result.error;
  if (typeof result.question === "string") return result.question;
  const items: string[] = [];
  for (const [member, label, onlyAboveZero] of COUNTERS) {
    const value = result[member];
    if (typeof value !== "number" || (onlyAboveZero && value <= 0)) continue;
    items.push(`${value} ${label}`);
  }
  for (const [member, label] of LISTS) {
    const value = result[member];
    if (Array.isArray(value) && value.length > 0) items.push(`${value.length} ${label}`);
  }
  if (items.length > 0) return items.join(" · ");
  return part.toolName.startsWith("get_") ? "read" : "done";
}

function StatusIcon({ part }: { part: TracePart }) {
  const result = part.result as { error?: unknown } | null | undefined;
  if (part.incomplete || (result && typeof result === "object" && typeof result.error === "string")) {
    return <AlertTriangle className="h-3.5 w-3.5 text-amber-600" aria-label="Problem" />;
  }
  if (part.result === undefined) return <Loader2 className="h-3.5 w-3.5 animate-spin" aria-label="Running" />;
  return <Check className="h-3.5 w-3.5 text-green-600" aria-label="Done" />;
}

export function ToolCallTrace({ part }: { part: TracePart }) {
  const [open, setOpen] = useState(false);
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <div className="rounded border border-border text-xs" data-testid="tool-call-trace">
      <button type="button" className="flex w-full items-center gap-1.5 px-2 py-1 text-left" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Chevron className="h-3.5 w-3.5 shrink-0" aria-hidden="true" />
        <StatusIcon part={part} />
        <span className="font-mono">{part.toolName}</span>
        <span className="min-w-0 truncate text-muted-foreground"><OutsideName name={toolCallSummary(part)} /></span>
      </button>
      {open && (
        <pre className="max-h-64 overflow-auto border-t border-border p-2 font-mono text-[11px]">
          {visibleControlsInLines(JSON.stringify({ args: part.args, result: part.result ?? null }, null, 2))}
        </pre>
      )}
    </div>
  );
}
