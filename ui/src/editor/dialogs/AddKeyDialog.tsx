// "Add key": a namespace, a key and its source text, checked as they are typed.
import { useEffect, useLayoutEffect, useRef, useState, type FormEvent, type RefObject } from "react";
import { Button } from "@/components/Button";
import { Input } from "@/components/Input";
import { ModalDialog } from "@/components/ModalDialog";
import { validateNewKey } from "@/locale/newKeys";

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
  sourceTextRowIds?: ReadonlySet<string>;
  onAdd: (key: NewKey) => void;
  onClose: () => void;
}

const MAX_VALUE_HEIGHT_PX = 256;

export function AddKeyDialog({ open, ...form }: AddKeyDialogProps) {
  const keyRef = useRef<HTMLInputElement>(null);
  // After the dialog has opened, which focuses its first control.
  useEffect(() => {
    if (open) keyRef.current?.focus();
  }, [open]);
  return (
    <ModalDialog open={open} onCancel={form.onClose} title="Add key">
      {/* Mounted afresh on every opening, so each one starts from the defaults. */}
      <AddKeyForm {...form} keyRef={keyRef} />
    </ModalDialog>
  );
}

function AddKeyForm(props: Omit<AddKeyDialogProps, "open"> & { keyRef: RefObject<HTMLInputElement | null> }) {
  const { namespaces, onClose, keyRef } = props;
  // A default the list lacks (a filter remembered from another branch) would add to a namespace
  // that is not there; the first one is taken instead.
  const [namespace, setNamespace] = useState(() =>
    props.defaultNamespace !== undefined && namespaces.includes(props.defaultNamespace) ? props.defaultNamespace : (namespaces[0] ?? ""),
  );
  const [keyPath, setKeyPath] = useState("");
  const [value, setValue] = useState("");
  const valueRef = useRef<HTMLTextAreaElement>(null);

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
    sourceTextRowIds: props.sourceTextRowIds,
  });
  const canAdd = verdict.ok && namespace !== "" && value.trim() !== "";

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!canAdd) return;
    props.onAdd({ namespace, keyPath: trimmedKey, value });
    onClose();
  };

  return (
    <form className="flex flex-col gap-3 text-sm" onSubmit={submit}>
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
      {trimmedKey !== "" && !verdict.ok && <p className="text-red-700">{verdict.message}</p>}
      <div className="flex justify-end gap-2">
        <Button type="button" variant="outline" onClick={onClose}>
          Cancel
        </Button>
        <Button type="submit" disabled={!canAdd}>
          Add
        </Button>
      </div>
    </form>
  );
}
