// A drop-down with a search field, placed fixed to the window beside its trigger.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { ChevronsUpDown, Search, X } from "lucide-react";
import { mergeClassNames } from "./mergeClassNames";
import { placeBesideTrigger, placementStyle, useAnchoredPlacement, type PopupPlacement, type TriggerRect } from "./useAnchoredPlacement";
import { OutsideName } from "@/components/OutsideName";
import { visibleControls } from "@/lib/outsideName";

export interface DropdownOption {
  value: string;
  label: string;
  count?: number | undefined;
  badge?: string | undefined;
  subtitle?: string | undefined;
}

/** Beside the trigger (below it unless only above has room), at least 160 px high where the window allows. */
export function dropdownPlacement(trigger: TriggerRect, windowWidth: number, windowHeight: number, popupMinWidth?: number): PopupPlacement {
  return placeBesideTrigger(trigger, windowWidth, windowHeight, { minWidth: popupMinWidth, minHeight: 160 });
}

/** The options whose label holds the trimmed, lower-cased search text, in their order. */
export function matchingOptions(options: readonly DropdownOption[], search: string): DropdownOption[] {
  const query = search.trim().toLowerCase();
  if (query === "") return [...options];
  return options.filter((o) => o.label.toLowerCase().includes(query));
}

export interface SearchableDropdownProps {
  options: readonly DropdownOption[];
  value: string | null;
  onChange: (value: string | null) => void;
  triggerIcon: ReactNode;
  triggerLabel?: string | undefined;
  showTriggerBadge?: boolean;
  allLabel?: string | undefined;
  allCount?: number | undefined;
  placeholder?: string;
  ariaLabel: string;
  footer?: ((closePopup: () => void) => ReactNode) | undefined;
  emptyOptionsLabel?: string | undefined;
  popupMinWidth?: number | undefined;
}

function Count({ value }: { value: number | undefined }) {
  if (value === undefined) return null;
  return <span className="ml-auto shrink-0 text-xs tabular-nums text-muted-foreground">{value}</span>;
}

function Badge({ text }: { text: string | undefined }) {
  if (!text) return null;
  return <span className="shrink-0 rounded-full bg-muted px-1.5 text-[10px] font-medium">{text}</span>;
}

export function SearchableDropdown(props: SearchableDropdownProps) {
  const { options, value, onChange, triggerIcon, allLabel, ariaLabel, popupMinWidth } = props;
  const placeholder = props.placeholder ?? "Search…";
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const trigger = useRef<HTMLButtonElement>(null);
  const popup = useRef<HTMLDivElement>(null);
  const searchField = useRef<HTMLInputElement>(null);

  const selected = value === null ? undefined : options.find((o) => o.value === value);
  const label = value === null ? (props.triggerLabel ?? allLabel ?? "—") : (props.triggerLabel ?? selected?.label ?? value);
  const count = value === null ? props.allCount : selected?.count;
  const badge = value !== null && (props.showTriggerBadge ?? true) ? selected?.badge : undefined;

  const close = useCallback(() => setOpen(false), []);

  const place = useCallback(
    (box: TriggerRect, innerWidth: number, innerHeight: number) => dropdownPlacement(box, innerWidth, innerHeight, popupMinWidth),
    [popupMinWidth],
  );
  const placement = useAnchoredPlacement(open, trigger, place);

  // Focus goes into the search field right after the popup appears.
  const placed = placement !== null;
  useEffect(() => {
    if (open && placed) searchField.current?.focus();
  }, [open, placed]);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (trigger.current?.contains(target) || popup.current?.contains(target)) return;
      setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open]);

  const choose = (next: string | null) => {
    onChange(next);
    setOpen(false);
  };

  const shown = matchingOptions(options, search);
  return (
    <>
      <button
        ref={trigger}
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={ariaLabel}
        title={visibleControls(label)}
        className="flex w-full items-center gap-2 rounded-md border border-border bg-background px-2 py-1.5 text-left text-sm hover:bg-muted"
        onClick={() => {
          if (!open) setSearch("");
          setOpen(!open);
        }}
      >
        <span className="shrink-0 text-muted-foreground">{triggerIcon}</span>
        <span className="min-w-0 flex-1 truncate"><OutsideName name={label} /></span>
        <Badge text={badge} />
        <Count value={count} />
        <ChevronsUpDown className="h-3.5 w-3.5 shrink-0 text-muted-foreground" aria-hidden="true" />
      </button>
      {open && placement ? (
        <div
          ref={popup}
          className="fixed z-50 flex flex-col overflow-hidden rounded-md border border-border bg-background shadow-lg"
          style={placementStyle(placement)}
        >
          <div className="flex items-center gap-1.5 border-b border-border px-2 py-1.5">
            <Search className="h-3.5 w-3.5 shrink-0 text-muted-foreground" aria-hidden="true" />
            <input
              ref={searchField}
              value={search}
              placeholder={placeholder}
              aria-label={placeholder}
              className="min-w-0 flex-1 bg-transparent text-sm outline-none"
              onChange={(event) => setSearch(event.target.value)}
            />
            {search !== "" ? (
              <button type="button" aria-label="Clear search" className="text-muted-foreground hover:text-foreground" onClick={() => setSearch("")}>
                <X className="h-3.5 w-3.5" aria-hidden="true" />
              </button>
            ) : null}
          </div>
          <div role="listbox" aria-label={ariaLabel} className="min-h-0 flex-1 overflow-auto py-1">
            {allLabel !== undefined ? (
              <DropdownEntry active={value === null} label={allLabel} count={props.allCount} onChoose={() => choose(null)} />
            ) : null}
            {options.length === 0 && props.emptyOptionsLabel ? (
              <p className="px-3 py-2 text-sm text-muted-foreground">{props.emptyOptionsLabel}</p>
            ) : shown.length === 0 ? (
              <p className="px-3 py-2 text-sm text-muted-foreground">No matches</p>
            ) : (
              shown.map((option) => (
                <DropdownEntry
                  key={option.value}
                  active={option.value === value}
                  label={option.label}
                  subtitle={option.subtitle}
                  badge={option.badge}
                  count={option.count}
                  onChoose={() => choose(option.value)}
                />
              ))
            )}
          </div>
          {props.footer ? <div className="border-t border-border">{props.footer(close)}</div> : null}
        </div>
      ) : null}
    </>
  );
}

function DropdownEntry(props: { active: boolean; label: string; subtitle?: string | undefined; badge?: string | undefined; count?: number | undefined; onChoose: () => void }) {
  const { active, label, subtitle } = props;
  return (
    <button
      type="button"
      role="option"
      aria-selected={active}
      title={visibleControls(label) + (subtitle ? `\n${visibleControls(subtitle)}` : "")}
      className={mergeClassNames("flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm hover:bg-muted", active && "bg-primary/10 font-medium")}
      onClick={props.onChoose}
    >
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="truncate"><OutsideName name={label} /></span>
        {subtitle ? <span className="truncate text-xs text-muted-foreground"><OutsideName name={subtitle} /></span> : null}
      </span>
      <Badge text={props.badge} />
      <Count value={props.count} />
    </button>
  );
}
