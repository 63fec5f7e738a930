// What the start shows when the settings cannot be loaded: the reason, where the file and the logs
// are, and a way on that keeps the unreadable file beside it and starts with fresh settings.
import { useEffect, useState } from "react";
import { AlertBox } from "@/components/AlertBox";
import { Button } from "@/components/Button";
import { Code } from "@/components/Code";
import { ModalDialog } from "@/components/ModalDialog";
import { errorText } from "@/lib/appError";
import { invokeCommand } from "@/lib/invokeCommand";
import { appDataDir, appLogDir, join } from "@/shell/path";

export const startupFailureText = "Failed to initialize the application: the settings could not be loaded.";

export interface StartupFailureActions {
  /** Where the settings file and the log files are. */
  locate(): Promise<{ settingsFile: string; logFolder: string }>;
  /** Keeps the settings file beside it under a new name; resolves with that name's path. */
  setAside(): Promise<string>;
  /** Starts the interface again. */
  restart(): void;
}

export const shellStartupActions: StartupFailureActions = {
  async locate() {
    const [data, logFolder] = await Promise.all([appDataDir(), appLogDir()]);
    return { settingsFile: await join(data, "settings.json"), logFolder };
  },
  setAside: () => invokeCommand("set_aside_settings", {}),
  restart: () => window.location.reload(),
};

/** One line for any rejection, plain texts included (the store's own failures are texts). */
export function failureReason(error: unknown): string {
  return typeof error === "string" ? error : errorText(error);
}

function Place({ label, path }: { label: string; path: string | undefined }) {
  return (
    <p>
      {label}: {path ? <span className="break-all"><Code>{path}</Code></span> : <span className="text-muted-foreground">unknown</span>}
    </p>
  );
}

export function StartupFailure({ reason, actions = shellStartupActions }: { reason: string; actions?: StartupFailureActions }) {
  const [places, setPlaces] = useState<{ settingsFile: string; logFolder: string } | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [setAsideError, setSetAsideError] = useState<string | null>(null);

  useEffect(() => {
    actions.locate().then(setPlaces, () => setPlaces(null));
  }, [actions]);

  const startFresh = async () => {
    setBusy(true);
    setSetAsideError(null);
    try {
      await actions.setAside();
    } catch (error) {
      setSetAsideError(failureReason(error));
      setBusy(false);
      setConfirming(false);
      return;
    }
    actions.restart();
  };

  return (
    <div className="flex h-full items-center justify-center p-8 text-sm text-foreground">
      <div className="flex max-w-2xl flex-col gap-3">
        <p className="font-medium">{startupFailureText}</p>
        <p className="whitespace-pre-line break-words">Reason: {reason}</p>
        <Place label="Settings file" path={places?.settingsFile} />
        <Place label="Log files" path={places?.logFolder} />
        <p>
          You can keep the file as it is beside the new one, under another name, and start with fresh settings: no
          repositories listed, no drafts, default preferences.
        </p>
        {setAsideError ? <AlertBox>Could not keep the settings file aside: {setAsideError}</AlertBox> : null}
        <div>
          <Button onClick={() => setConfirming(true)} disabled={busy}>
            Start with fresh settings…
          </Button>
        </div>
      </div>
      <ModalDialog open={confirming} onCancel={() => !busy && setConfirming(false)} title="Start with fresh settings?">
        <div className="flex flex-col gap-3 text-sm">
          <p>
            The settings file is renamed to <Code>settings.json.unreadable-</Code> followed by the date and time, in the same
            folder, and the application starts again with fresh settings.
          </p>
          <div className="flex justify-end gap-2">
            <Button variant="outline" size="sm" onClick={() => setConfirming(false)} disabled={busy}>
              Cancel
            </Button>
            <Button size="sm" onClick={() => void startFresh()} disabled={busy}>
              Keep it aside and start fresh
            </Button>
          </div>
        </div>
      </ModalDialog>
    </div>
  );
}
