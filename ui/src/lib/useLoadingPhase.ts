import { useEffect } from "react";
import { clearLoadingPhase, registerLoadingPhase, type LoadingPhaseInput } from "@/lib/loadingPhases";

/** Holds a loading phase while `active`; clears it when that ends or the caller goes away. */
export function useLoadingPhase(id: string, active: boolean, { rank, copy }: LoadingPhaseInput): void {
  useEffect(() => {
    if (!active) return;
    registerLoadingPhase(id, { rank, copy });
    return () => clearLoadingPhase(id);
  }, [id, active, rank, copy]);
}
