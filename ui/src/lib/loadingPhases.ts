// Screens announce long-running work as ranked phases; the overlay shows the most important one.

export interface LoadingPhaseInput {
  rank: number;
  copy: string;
}

export interface ShownPhase {
  id: string;
  copy: string;
}

interface Phase extends LoadingPhaseInput {
  since: number;
}

export function createPhaseRegistry() {
  const phases = new Map<string, Phase>();
  const listeners = new Set<() => void>();
  let arrivals = 0;
  let top: ShownPhase | null = null;
  let stale = false;

  function changed() {
    stale = true;
    for (const listener of [...listeners]) listener();
  }

  return {
    /** Registers or updates a phase; an update keeps its place among equal ranks; no change, no notice. */
    register(id: string, { rank, copy }: LoadingPhaseInput): void {
      const existing = phases.get(id);
      if (existing && existing.rank === rank && existing.copy === copy) return;
      phases.set(id, { rank, copy, since: existing ? existing.since : ++arrivals });
      changed();
    },
    /** Removes a phase; notifies only when it was registered. */
    clear(id: string): void {
      if (phases.delete(id)) changed();
    },
    /** The phase to show: highest rank, then the earliest registered; the same object until a change. */
    top(): ShownPhase | null {
      if (!stale) return top;
      stale = false;
      let best: [string, Phase] | null = null;
      for (const entry of phases) {
        const [, phase] = entry;
        if (!best || phase.rank > best[1].rank || (phase.rank === best[1].rank && phase.since < best[1].since)) {
          best = entry;
        }
      }
      top = best ? { id: best[0], copy: best[1].copy } : null;
      return top;
    },
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

export type PhaseRegistry = ReturnType<typeof createPhaseRegistry>;

export const loadingPhases: PhaseRegistry = createPhaseRegistry();

export const registerLoadingPhase = (id: string, phase: LoadingPhaseInput): void => loadingPhases.register(id, phase);
export const clearLoadingPhase = (id: string): void => loadingPhases.clear(id);
export const topLoadingPhase = (): ShownPhase | null => loadingPhases.top();

/** The phases the editor registers. */
export const editorLoadingPhases = {
  "branch-switch": { rank: 90, copy: "Switching branch…" },
  config: { rank: 50, copy: "Reading project config…" },
  "locale-files": { rank: 40, copy: "Loading translations…" },
  "pr-info": { rank: 30, copy: "Resolving PR…" },
  "pr-diff": { rank: 20, copy: "Computing PR diff…" },
} as const satisfies Record<string, LoadingPhaseInput>;
