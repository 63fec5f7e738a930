// The switch of the automatic suggestion for empty cells; the settings screen and the editor's AI
// section both show it over the same setting.
import { mergeClassNames } from "@/components/mergeClassNames";
import { logger } from "@/lib/logger";
import { updateSettings } from "./settingsStore";
import { useSetting } from "./useSetting";

export function AutoSuggestSwitch({ className }: { className?: string }) {
  const on = useSetting("aiAutoSuggestEmpty");
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label="Auto-suggest empty cells"
      className={mergeClassNames(
        "relative inline-flex h-5 w-9 shrink-0 items-center rounded-full transition-colors",
        on ? "bg-primary" : "bg-muted-foreground/30",
        className,
      )}
      onClick={() =>
        void updateSettings((settings) => ({ ...settings, aiAutoSuggestEmpty: !settings.aiAutoSuggestEmpty })).catch((error: unknown) =>
          logger.error("settings.save_failed", { error: String(error) }),
        )
      }
    >
      <span className={mergeClassNames("inline-block h-4 w-4 rounded-full bg-background shadow transition-transform", on ? "translate-x-4" : "translate-x-0.5")} />
    </button>
  );
}
