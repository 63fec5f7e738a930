// Pull-request mode's pieces as the editor body places them: the banners above the grid and the
// dialogs at the end.
import type { BaseComparison } from "@/locale/baseComparison";
import { useBranches } from "@/git/gitCommands";
import { useBranchPick } from "@/checkout/useBranchSwitch";
import { useDefaultBranch } from "@/git/repoIdentity";
import { PrDialogs } from "./PrDialogs";
import { PrModeBannerSlot, PrResolutionBannerSlot, type HeadMovedNote } from "./PrModeBanner";
import type { CurrentRepo } from "./prResolution";
import type { usePrMode } from "./usePrMode";

type PrMode = ReturnType<typeof usePrMode>;

export interface PrModeBannersProps {
  active: boolean;
  mode: PrMode;
  comparison: BaseComparison;
  baseRef: string | null;
  prNumber: number | null;
  onRetry: () => void;
  stateNote?: string | null;
  headMoved?: HeadMovedNote | null;
  onUpdateHead?: () => void;
  updatingHead?: boolean;
}

export function PrModeBanners({ active, mode, comparison, baseRef, prNumber, onRetry, ...head }: PrModeBannersProps) {
  return (
    <>
      <PrModeBannerSlot
        active={active}
        prDiff={comparison}
        baseRef={baseRef}
        prNumber={prNumber}
        headRefName={mode.activePr?.headRefName ?? null}
        onExit={mode.exit}
        onOpenChooser={mode.openChooser}
        onRetry={onRetry}
        {...head}
      />
      <PrResolutionBannerSlot resolution={mode.resolution} onDismiss={mode.clearResolution} />
    </>
  );
}

export interface PrModeDialogsProps {
  repoPath: string;
  mode: PrMode;
  baseRef: string | null;
  currentBranch: string;
  currentRepo: CurrentRepo | null;
}

export function PrModeDialogs({ repoPath, mode, baseRef, currentBranch, currentRepo }: PrModeDialogsProps) {
  const branches = useBranches(repoPath);
  const defaultBranch = useDefaultBranch(repoPath);
  const pickBranch = useBranchPick();
  return (
    <PrDialogs
      pasteResolution={mode.resolution}
      onClosePaste={mode.clearResolution}
      chooserOpen={mode.chooserOpen}
      branches={branches.data ?? []}
      currentBranch={currentBranch}
      defaultBranch={defaultBranch.data ?? null}
      currentRepo={currentRepo}
      initialBaseRef={baseRef}
      onCancelChooser={mode.closeChooser}
      onPrResolved={mode.onPrResolved}
      onBaseSelected={mode.onBaseSelected}
      onCheckoutPr={mode.checkoutPr}
      pickBranch={pickBranch}
    />
  );
}
