// The editor's left column: search, view mode, status chips, target language and namespace, or
// the bulk actions panel.
import { useState, type ReactNode } from "react";
import { ChevronsRight, Filter, Folder, Globe, Monitor, Rows3, Search, X, Columns2 } from "lucide-react";
import { mergeClassNames } from "@/components/mergeClassNames";
import { SearchableDropdown, type DropdownOption } from "@/components/SearchableDropdown";
import type { ChipCounts, FilterChip } from "@/locale/rowFilter";
import type { ViewMode } from "@/settings/schema";

export const statusChips: readonly { value: FilterChip; label: string }[] = [
  { value: "all", label: "All" },
  { value: "translated", label: "Translated" },
  { value: "untranslated", label: "Untranslated" },
  { value: "modified", label: "Modified" },
];

export const viewModes: readonly { value: ViewMode; label: string; icon: ReactNode }[] = [
  { value: "responsive", label: "Responsive", icon: <Monitor className="h-3.5 w-3.5" aria-hidden="true" /> },
  { value: "two", label: "Two", icon: <Columns2 className="h-3.5 w-3.5" aria-hidden="true" /> },
  { value: "one", label: "One", icon: <Rows3 className="h-3.5 w-3.5" aria-hidden="true" /> },
];

/** The model's languages with the source first, in capitals, the source badged. */
export function languageOptions(languages: readonly string[], sourceLanguage: string): DropdownOption[] {
  const ordered = languages.includes(sourceLanguage) ? [sourceLanguage, ...languages.filter((l) => l !== sourceLanguage)] : [...languages];
  return ordered.map((l) => ({ value: l, label: l.toUpperCase(), ...(l === sourceLanguage ? { badge: "Source" } : {}) }));
}

export function SearchBox({ value, onChange }: { value: string; onChange: (value: string) => void }) {
  return (
    <div className="flex items-center gap-1.5 rounded-md border border-border bg-background px-2 py-1.5">
      <Search className="h-3.5 w-3.5 shrink-0 text-muted-foreground" aria-hidden="true" />
      <input
        type="search"
        value={value}
        placeholder="Search keys and values…"
        aria-label="Filter translations"
        className="min-w-0 flex-1 bg-transparent text-sm outline-none"
        onChange={(event) => onChange(event.target.value)}
      />
      {value !== "" ? (
        <button type="button" aria-label="Clear search" className="text-muted-foreground hover:text-foreground" onClick={() => onChange("")}>
          <X className="h-3.5 w-3.5" aria-hidden="true" />
        </button>
      ) : null}
    </div>
  );
}

export interface FilterSidebarProps {
  searchQuery: string;
  onSearchQueryChange: (query: string) => void;
  filterChip: FilterChip;
  onFilterChipChange: (chip: FilterChip) => void;
  chipCounts: ChipCounts;
  languages: readonly string[];
  sourceLanguage: string;
  targetLanguage: string;
  showAllLanguages: boolean;
  onTargetLanguageChange: (language: string | null) => void;
  namespaces: readonly string[];
  selectedNamespace: string | null;
  namespaceCounts: ReadonlyMap<string, number>;
  onSelectedNamespaceChange: (namespace: string | null) => void;
  viewMode: ViewMode;
  onViewModeChange: (mode: ViewMode) => void;
  filteredCount: number;
  bulkContent?: ReactNode;
  addKeyButton?: ReactNode;
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-1.5">
      <h3 className="text-[11px] font-semibold uppercase tracking-wide text-muted-foreground">{title}</h3>
      {children}
    </section>
  );
}

function ModeButton({ pressed, onClick, children }: { pressed: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-pressed={pressed}
      className={mergeClassNames("flex flex-1 items-center justify-center gap-1.5 rounded-md px-2 py-1 text-xs", pressed ? "bg-muted font-medium" : "hover:bg-muted/60")}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

export function FilterSidebar(props: FilterSidebarProps) {
  const [mode, setMode] = useState<"filter" | "bulk">("filter");
  const namespaceOptions: DropdownOption[] = props.namespaces.map((ns) => ({ value: ns, label: ns, count: props.namespaceCounts.get(ns) }));
  let namespaceTotal = 0;
  for (const n of props.namespaceCounts.values()) namespaceTotal += n;
  return (
    <aside className="flex w-64 shrink-0 flex-col gap-4 overflow-y-auto border-r border-border p-3" style={{ width: 256, overflowY: "auto" }}>
      <div role="group" aria-label="Sidebar mode" className="flex gap-1 rounded-md border border-border p-0.5">
        <ModeButton pressed={mode === "filter"} onClick={() => setMode("filter")}>
          <Filter className="h-3.5 w-3.5" aria-hidden="true" />
          {`Filter (${props.filteredCount})`}
        </ModeButton>
        <ModeButton pressed={mode === "bulk"} onClick={() => setMode("bulk")}>
          <ChevronsRight className="h-3.5 w-3.5" aria-hidden="true" />
          Bulk actions
        </ModeButton>
      </div>
      {props.addKeyButton}
      {mode === "bulk" ? (
        props.bulkContent
      ) : (
        <>
          <Section title="Search">
            <SearchBox value={props.searchQuery} onChange={props.onSearchQueryChange} />
          </Section>
          <Section title="View">
            <div className="flex rounded-md border border-border p-0.5">
              {viewModes.map((m) => (
                <button
                  key={m.value}
                  type="button"
                  aria-pressed={props.viewMode === m.value}
                  aria-label={`${m.label} view`}
                  title={`${m.label} view`}
                  className={mergeClassNames(
                    "flex flex-1 items-center justify-center gap-1 rounded px-1.5 py-1 text-xs",
                    props.viewMode === m.value ? "bg-primary text-primary-foreground" : "hover:bg-muted",
                  )}
                  onClick={() => props.onViewModeChange(m.value)}
                >
                  {m.icon}
                  {m.label}
                </button>
              ))}
            </div>
          </Section>
          <Section title="Status">
            <div className="flex flex-col gap-0.5">
              {statusChips.map((chip) => {
                const count = props.chipCounts[chip.value];
                const inert = chip.value === "modified" && count === 0;
                const active = props.filterChip === chip.value;
                return (
                  <button
                    key={chip.value}
                    type="button"
                    aria-pressed={active}
                    aria-disabled={inert || undefined}
                    className={mergeClassNames(
                      "flex items-center rounded-md px-2 py-1 text-left text-sm",
                      active ? "bg-primary/10 font-medium" : "hover:bg-muted",
                      inert && "cursor-default opacity-50 hover:bg-transparent",
                    )}
                    onClick={() => {
                      if (!inert) props.onFilterChipChange(chip.value);
                    }}
                  >
                    <span className="flex-1">{chip.label}</span>
                    <span className="rounded-full bg-muted px-1.5 text-xs tabular-nums">{count}</span>
                  </button>
                );
              })}
            </div>
          </Section>
          <Section title="Target language">
            <SearchableDropdown
              options={languageOptions(props.languages, props.sourceLanguage)}
              value={props.showAllLanguages ? null : props.targetLanguage}
              onChange={props.onTargetLanguageChange}
              triggerIcon={<Globe className="h-3.5 w-3.5" aria-hidden="true" />}
              allLabel="All languages"
              placeholder="Search languages…"
              ariaLabel="Target language"
            />
          </Section>
          <Section title="Namespace">
            <SearchableDropdown
              options={namespaceOptions}
              value={props.selectedNamespace}
              onChange={props.onSelectedNamespaceChange}
              triggerIcon={<Folder className="h-3.5 w-3.5" aria-hidden="true" />}
              allLabel="All namespaces"
              allCount={namespaceTotal}
              placeholder="Search namespaces…"
              ariaLabel="Namespace"
            />
          </Section>
        </>
      )}
    </aside>
  );
}
