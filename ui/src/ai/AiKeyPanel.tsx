// The AI provider key: stored once in the system keychain, then only replaced, tested or cleared.
// The key never comes back to the page; the panel learns only whether one is stored.
import { useState, type FormEvent } from "react";
import { ExternalLink, Eye, EyeOff } from "lucide-react";
import { useClearAiKey, useHasAiKey, useSetAiKey, useTestAiConnection } from "@/ai/aiCommands";
import { Button } from "@/components/Button";
import { Input } from "@/components/Input";
import { errorText } from "@/lib/appError";
import { openExternalUrl } from "@/lib/externalLinks";

const PROVIDER = "gemini";
export const GEMINI_KEY_PAGE = "https://aistudio.google.com/app/apikey";

type TestStatus = { kind: "idle" } | { kind: "success"; message: string } | { kind: "error"; message: string };

function Alert({ children }: { children: string }) {
  return (
    <p role="alert" className="text-sm whitespace-pre-line break-words text-red-700">
      {children}
    </p>
  );
}

export function AiKeyPanel() {
  const hasKey = useHasAiKey(PROVIDER);
  const setKey = useSetAiKey();
  const clearKey = useClearAiKey();
  const testConnection = useTestAiConnection();
  const [typed, setTyped] = useState("");
  const [revealed, setRevealed] = useState(false);
  const [replacing, setReplacing] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [test, setTest] = useState<TestStatus>({ kind: "idle" });
  const busy = setKey.isPending || clearKey.isPending || testConnection.isPending;

  const leaveModes = () => {
    setTyped("");
    setReplacing(false);
    setRevealed(false);
    setConfirming(false);
  };

  const save = (event?: FormEvent) => {
    event?.preventDefault();
    const key = typed.trim();
    if (key === "" || busy) return;
    setTest({ kind: "idle" });
    setKey.mutate({ provider: PROVIDER, key }, { onSuccess: leaveModes });
  };

  const runTest = () => {
    setTest({ kind: "idle" });
    testConnection.mutate(
      { provider: PROVIDER },
      {
        onSuccess: () => setTest({ kind: "success", message: "Connection works." }),
        onError: (error) => setTest({ kind: "error", message: errorText(error) }),
      },
    );
  };

  const clear = () => {
    setTest({ kind: "idle" });
    clearKey.mutate({ provider: PROVIDER }, { onSuccess: leaveModes });
  };

  let body;
  if (hasKey.isPending) {
    body = <p className="text-sm text-muted-foreground">Loading…</p>;
  } else if (hasKey.data !== true || replacing) {
    const stored = hasKey.data === true;
    body = (
      <form className="flex flex-col gap-2" onSubmit={save}>
        {/* The keychain could not say whether a key is stored; saving one may still work. */}
        {hasKey.isError ? <Alert>{errorText(hasKey.error)}</Alert> : null}
        <label htmlFor="ai-key-field" className="text-sm font-medium">
          API key
        </label>
        <div className="flex items-center gap-2">
          <Input
            id="ai-key-field"
            type={revealed ? "text" : "password"}
            placeholder="Paste your Gemini API key"
            autoComplete="off"
            spellCheck={false}
            disabled={busy}
            value={typed}
            onChange={(event) => setTyped(event.target.value)}
          />
          <Button type="button" variant="ghost" size="sm" aria-label={revealed ? "Hide API key" : "Show API key"} onClick={() => setRevealed((r) => !r)}>
            {revealed ? <EyeOff className="h-4 w-4" aria-hidden="true" /> : <Eye className="h-4 w-4" aria-hidden="true" />}
          </Button>
        </div>
        {setKey.isError ? <Alert>{errorText(setKey.error)}</Alert> : null}
        <div className="flex gap-2">
          <Button type="submit" size="sm" disabled={typed.trim() === "" || busy}>
            Save
          </Button>
          {stored ? (
            <Button
              type="button"
              variant="outline"
              size="sm"
              onClick={() => {
                setKey.reset();
                leaveModes();
              }}
            >
              Cancel
            </Button>
          ) : null}
        </div>
      </form>
    );
  } else {
    body = (
      <div className="flex flex-col gap-2">
        <p className="font-mono text-sm" data-testid="masked-key">
          ••••••••••
        </p>
        {clearKey.isError ? <Alert>{errorText(clearKey.error)}</Alert> : null}
        {confirming ? (
          <div role="alertdialog" aria-labelledby="clear-key-title" aria-describedby="clear-key-text" className="flex flex-col gap-2 rounded-md border border-border p-3">
            <p id="clear-key-title" className="font-medium">
              Remove the saved AI provider key?
            </p>
            <p id="clear-key-text" className="text-sm text-muted-foreground">
              You'll need to paste it again to use AI translation.
            </p>
            <div className="flex gap-2">
              <Button variant="destructive" size="sm" disabled={busy} onClick={clear}>
                Yes, remove
              </Button>
              <Button variant="outline" size="sm" disabled={busy} onClick={() => setConfirming(false)}>
                Cancel
              </Button>
            </div>
          </div>
        ) : (
          <div className="flex gap-2">
            <Button size="sm" disabled={busy} onClick={() => setReplacing(true)}>
              Replace
            </Button>
            <Button variant="outline" size="sm" disabled={busy} onClick={runTest}>
              Test connection
            </Button>
            <Button variant="outline" size="sm" disabled={busy} onClick={() => setConfirming(true)}>
              Clear
            </Button>
          </div>
        )}
        {test.kind === "success" ? <p className="text-sm text-green-700">{test.message}</p> : null}
        {test.kind === "error" ? <Alert>{test.message}</Alert> : null}
      </div>
    );
  }

  return (
    <section aria-labelledby="ai-key-heading" className="flex flex-col gap-3 rounded-lg border border-border p-4">
      <div className="flex items-baseline justify-between gap-2">
        <h2 id="ai-key-heading" className="font-semibold">
          AI provider key
        </h2>
        <span className="text-xs text-muted-foreground">Provider: Gemini</span>
      </div>
      <p className="text-sm text-muted-foreground">
        Used for in-cell "Suggest" and bulk AI translation. Stored in your operating system's keychain on signed builds (encrypted at rest); local to this app
        and not synced.{" "}
        <a
          href={GEMINI_KEY_PAGE}
          className="inline-flex items-center gap-1 underline"
          onClick={(event) => {
            event.preventDefault();
            void openExternalUrl(GEMINI_KEY_PAGE);
          }}
        >
          Get a Gemini key
          <ExternalLink className="h-3 w-3" aria-hidden="true" />
        </a>
      </p>
      {body}
    </section>
  );
}
