// What the page does when the window is about to close (its button, Ctrl+Q, the session ending):
// the focused cell's typed text becomes a draft and every settings write lands; the shell waits
// for this, within a short bound, before it closes the window.
import { editorPersistence } from "@/editing/editorPersistence";
import { settingsStore } from "@/settings/settingsStore";

export interface BeforeCloseDeps {
  flushEditorWrites: () => Promise<void>;
  settled: () => Promise<void>;
}

const appDeps: BeforeCloseDeps = {
  flushEditorWrites: () => editorPersistence.flushPendingWrites(),
  settled: () => settingsStore.settled(),
};

export async function prepareForClose(deps: BeforeCloseDeps = appDeps): Promise<void> {
  // A text box commits what was typed into it when it loses the focus.
  const focused = document.activeElement;
  if (focused instanceof HTMLElement) focused.blur();
  // Commits queue their write for the end of the task.
  await new Promise((resolve) => setTimeout(resolve, 0));
  await deps.flushEditorWrites().catch(() => undefined);
  await deps.settled();
}

declare global {
  interface Window {
    __TOLVANE_BEFORE_CLOSE__?: () => Promise<void>;
  }
}

/** Lets the shell ask the page to prepare for closing. */
export function installBeforeClose(target: Window = window): void {
  target.__TOLVANE_BEFORE_CLOSE__ = () => prepareForClose();
}
