/** A centred, muted line in an empty popup list. */
export function PopupEmptyLabel({ label }: { label: string }) {
  return <p className="px-3 py-6 text-center text-xs whitespace-pre-line break-words text-muted-foreground">{label}</p>;
}
