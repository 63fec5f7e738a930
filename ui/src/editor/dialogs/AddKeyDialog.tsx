// "Add key": a namespace, a key and its source text, checked as they are typed.
import { useEffect, useLayoutEffect, useRef, useState, type FormEvent } from "react";
import { Button } from "@/components/Button";
import { Input } from "@/components/Input";
import { validateNewKey } from "@/editor/model/localeModel";

export interface NewKey {
  namespace: string;
  keyPath: string;
  value: string;
}

export interface AddKeyDialogProps {
  open: boolean;
  namespaces: readonly string[];
  defaultNamespace?: string;
  sourceLanguage: string;
  separator: string;
  existingRowIds: ReadonlySet<string>;
  pendingRowIds: ReadonlySet<string>;
  pluralGroupRowIds?: ReadonlySet<string>;
  onAdd: (key: NewKey) => void;
  onClose: () => void;
}

const MAX_VALUE_HEIGHT_PX = 256;

export function AddKeyDialog(props: AddKeyDialogProps) {
  if (!props.open) return null;
  return <AddKeyForm {...props} />;
}

// Mounted afresh on every opening, so each one starts from the defaults.
function AddKeyForm(props: AddKeyDialogProps) {
  const { namespaces, onClose } = props;
  const [namespace, setNamespace] = useState(() => props.defaultNamespace ?? namespaces[0] ?? "");
  const [keyPath, setKeyPath] = useState("");
  const [value, setValue] = useState("");
  const keyRef = useRef<HTMLInputElement>(null);
  const valueRef = useRef<HTMLTextAreaElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    keyRef.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onCloseRef.current();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);

  // Grows with its text up to the cap, then scrolls.
  useLayoutEffect(() => {
    const area = valueRef.current;
    if (!area) return;
    area.style.height = "auto";
    area.style.height = `${Math.min(area.scrollHeight, MAX_VALUE_HEIGHT_PX)}px`;
  }, [value]);

  const trimmedKey = keyPath.trim();
  const verdict = validateNewKey({
    keyPath: trimmedKey,
    namespace,
    separator: props.separator,
    existingRowIds: props.existingRowIds,
    pendingRowIds: props.pendingRowIds,
    pluralGroupRowIds: props.pluralGroupRowIds,
  });
  const canAdd = verdict.ok && namespace !== "" && value.trim() !== "";

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!canAdd) return;
    props.onAdd({ namespace, keyPath: trimmedKey, value });
    onClose();
  };

  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/40"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <form
        role="dialog"
        aria-modal="true"
        aria-labelledby="add-key-title"
        className="flex w-[460px] max-w-[90vw] flex-col gap-3 rounded-lg border border-border bg-background p-5 text-sm shadow-xl"
        onSubmit={submit}
      >
        <h2 id="add-key-title" className="text-base font-semibold">
          Add key
        </h2>
        <label className="flex flex-col gap-1">
          Namespace
          <select
            className="rounded-md border border-border bg-background px-2 py-1.5"
            value={namespace}
            onChange={(event) => setNamespace(event.target.value)}
          >
            {namespaces.map((name) => (
              <option key={name} value={name}>
                {name}
              </option>
            ))}
          </select>
        </label>
        <label className="flex flex-col gap-1">
          Key
          <Input
            ref={keyRef}
            value={keyPath}
            placeholder="e.g. hero.title"
            onChange={(event) => setKeyPath(event.target.value)}
          />
        </label>
        <label className="flex flex-col gap-1">
          Source ({props.sourceLanguage})
          <textarea
            ref={valueRef}
            rows={1}
            className="resize-none overflow-y-auto rounded-md border border-border bg-background px-2 py-1.5"
            value={value}
            placeholder="value"
            onChange={(event) => setValue(event.target.value)}
          />
        </label>
        {trimmedKey !== "" && !verdict.ok && <p className="text-red-600">{verdict.message}</p>}
        <div className="flex justify-end gap-2">
          <Button type="button" variant="outline" onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={!canAdd}>
            Add
          </Button>
        </div>
      </form>
    </div>
  );
}
