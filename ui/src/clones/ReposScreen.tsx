// The screen of "/repos": add a GitHub repository as a managed clone, open one, or remove one.
import { useEffect, useId, useRef, useState, type FormEvent } from "react";
import { useNavigate } from "@tanstack/react-router";
import { Plus } from "lucide-react";
import { Button } from "@/components/Button";
import { Input } from "@/components/Input";
import { Code } from "@/components/Code";
import { formatAppError, type AppError } from "@/lib/appError";
import { GITHUB_HOST } from "@/lib/github";
import { encodeRepoId } from "@/lib/repoId";
import type { ManagedCloneRecord } from "@/settings/schema";
import { cloneIdentity } from "@/settings/settingsStore";
import { clonePath, resolveStartDestination } from "./cloneRegistry";
import { RecentClonesList } from "./RecentClonesList";
import type { MarkCounting, WorkListing } from "./cloneTypes";
import { RemoveCloneDialog } from "./RemoveCloneDialog";
import { canConfirmRemoval } from "./removalDialog";
import { parseRepoReference } from "./repoReference";
import {
  cancelClone,
  findRunningClone,
  listenForCloneEnds,
  startClone,
  useRunningClones,
  type CloneEnd,
} from "./runningClones";
import {
  cloneSizeBytes,
  cloneUnsavedWork,
  countCloneMarks,
  liveStartCallbacks,
  targetOf,
  toScreenError,
  useRecentRepoActions,
  useRecentRepos,
} from "./recentRepos";

const ADD_FALLBACK = "Unknown error adding the repository";
const UNCHECKED = "Unknown error reading the clone";

interface RemovalState {
  clone: ManagedCloneRecord;
  sizeBytes: number | null;
  sizeLoading: boolean;
  counting: MarkCounting;
  work: WorkListing;
  /** Remove was pressed once while the listing had failed. */
  askedAgain: boolean;
  pending: boolean;
}

function ReposScreen() {
  const navigate = useNavigate();
  const recent = useRecentRepos();
  const running = useRunningClones();
  const { recordOpen, remove } = useRecentRepoActions();
  const fieldId = useId();
  const [text, setText] = useState("");
  const [referenceError, setReferenceError] = useState<string | null>(null);
  const [boxError, setBoxError] = useState<AppError | null>(null);
  const [removal, setRemoval] = useState<RemovalState | null>(null);
  const shownClone = useRef<ManagedCloneRecord | null>(null);

  const showRemoval = (next: RemovalState | null) => {
    shownClone.current = next?.clone ?? null;
    setRemoval(next);
  };

  const open = async (record: ManagedCloneRecord) => {
    try {
      const stamped = await recordOpen(record);
      const destination = await resolveStartDestination(stamped.owner, stamped.name, liveStartCallbacks);
      const folder = () => clonePath(record.owner, record.name);
      // Without an editor to land on, the clone's overview: also when its status could not be read.
      const target =
        destination.kind === "editor"
          ? await targetOf(destination, folder)
          : { to: "/repo/$repoId" as const, params: { repoId: encodeRepoId(await folder()) } };
      await navigate(target);
    } catch (reason) {
      setBoxError(toScreenError(reason, ADD_FALLBACK));
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setBoxError(null);
    setReferenceError(null);
    const trimmed = text.trim();
    if (trimmed === "") return;
    const reference = parseRepoReference(trimmed);
    if ("error" in reference) {
      setReferenceError(
        reference.error === "unsupported_host"
          ? `GitHub repositories only — paste a ${GITHUB_HOST} URL or \`owner/name\`.`
          : `Couldn't parse that as a GitHub repo. Try \`owner/name\` or a ${GITHUB_HOST} URL.`,
      );
      return;
    }
    const listed = (recent.data ?? []).find((record) => cloneIdentity(record) === cloneIdentity(reference));
    if (listed) {
      await open(listed);
      return;
    }
    const cloning = findRunningClone(reference);
    if (cloning) {
      setReferenceError(`Already cloning: ${cloning.displayName}.`);
      return;
    }
    // The clone shows in the list while it runs; its end comes back through the listener below.
    setText("");
    startClone(reference);
  };

  // While the screen is shown, a clone that ends opens (or reports) here; once it is left, a notice does.
  const onCloneEnd = useRef<(end: CloneEnd) => Promise<void>>(async () => {});
  onCloneEnd.current = async (end) => {
    if (end.kind === "added") await open(end.record);
    else if (end.kind === "failed") {
      if (end.error.kind === "clone_already_exists") setReferenceError(`Already added: ${end.error.owner}/${end.error.name}.`);
      else setBoxError(end.error);
    }
  };
  useEffect(() => listenForCloneEnds((end) => onCloneEnd.current(end)), []);

  const startRemoval = (clone: ManagedCloneRecord) => {
    showRemoval({
      clone,
      sizeBytes: null,
      sizeLoading: true,
      counting: { state: "loading" },
      work: { state: "loading" },
      askedAgain: false,
      pending: false,
    });
    // Results for a clone the dialog no longer shows are dropped.
    const update = (change: Partial<RemovalState>) => {
      if (shownClone.current !== clone) return;
      setRemoval((state) => (state && state.clone === clone ? { ...state, ...change } : state));
    };
    // Each arrives on its own: the counts are read from memory, the size sums every file of the
    // clone, and asking origin and reading the working tree can take long.
    countCloneMarks(clone).then(
      (counts) => update({ counting: { state: "loaded", counts } }),
      () => update({ counting: { state: "failed" } }),
    );
    cloneSizeBytes(clone.owner, clone.name).then(
      (sizeBytes) => update({ sizeBytes, sizeLoading: false }),
      () => update({ sizeBytes: null, sizeLoading: false }),
    );
    cloneUnsavedWork(clone.owner, clone.name).then(
      (work) => update({ work: { state: "loaded", work } }),
      (reason: unknown) => update({ work: { state: "failed", reason: formatAppError(toScreenError(reason, UNCHECKED)) } }),
    );
  };

  const confirmRemoval = async () => {
    if (!removal || !canConfirmRemoval(removal)) return;
    if (removal.work.state === "failed" && !removal.askedAgain) {
      setRemoval({ ...removal, askedAgain: true });
      return;
    }
    const { clone } = removal;
    setRemoval({ ...removal, pending: true });
    try {
      await remove(clone.owner, clone.name);
    } catch (reason) {
      setBoxError(toScreenError(reason, ADD_FALLBACK));
    }
    showRemoval(null);
  };

  return (
    <div className="mx-auto flex max-w-2xl flex-col gap-6 p-8">
      <header className="flex flex-col gap-1">
        <h1 className="text-lg font-semibold">Add a repository</h1>
        <p className="text-sm text-muted-foreground">
          Paste a GitHub URL or <Code>owner/name</Code>. The app
          clones the repo for you; you don't need to clone it yourself.
        </p>
      </header>
      <div className="flex flex-col gap-2">
        <form className="flex items-end gap-2" onSubmit={(event) => void submit(event)}>
          <div className="flex flex-1 flex-col gap-1">
            <label htmlFor={fieldId} className="text-sm font-medium">
              Repository URL or owner/name
            </label>
            <Input
              id={fieldId}
              value={text}
              placeholder={`owner/name or https://${GITHUB_HOST}/owner/name`}
              aria-invalid={referenceError !== null}
              onChange={(event) => {
                setText(event.target.value);
                setReferenceError(null);
              }}
            />
          </div>
          <Button type="submit" disabled={text.trim() === ""} className="gap-2">
            <Plus className="h-4 w-4" aria-hidden="true" />
            Add
          </Button>
        </form>
        {referenceError !== null ? (
          <p role="alert" className="text-xs whitespace-pre-line break-words text-red-700">
            {referenceError}
          </p>
        ) : null}
        {boxError !== null ? (
          <div role="alert" className="rounded-md border border-border bg-muted/50 p-4 text-sm whitespace-pre-line break-words">
            {formatAppError(boxError)}
          </div>
        ) : null}
      </div>
      <RecentClonesList
        loading={recent.isPending}
        items={recent.data ?? []}
        running={running}
        onCancel={(clone) => void cancelClone(clone).catch((reason: unknown) => setBoxError(toScreenError(reason, ADD_FALLBACK)))}
        onOpen={(record) => void open(record)}
        onRemove={startRemoval}
      />
      <RemoveCloneDialog
        open={removal !== null}
        displayName={removal?.clone.displayName ?? ""}
        sizeBytes={removal?.sizeBytes ?? null}
        counting={removal?.counting ?? { state: "loading" }}
        work={removal?.work ?? { state: "loading" }}
        askedAgain={removal?.askedAgain ?? false}
        sizeLoading={removal?.sizeLoading ?? false}
        pending={removal?.pending ?? false}
        onConfirm={() => void confirmRemoval()}
        onCancel={() => showRemoval(null)}
      />
    </div>
  );
}

export const component = ReposScreen;
