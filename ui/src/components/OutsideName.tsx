// A name from outside, isolated from the text around it and with its hidden characters shown.
import { visibleControls } from "@/lib/outsideName";

export function OutsideName({ name, className }: { name: string; className?: string }) {
  return <bdi className={className}>{visibleControls(name)}</bdi>;
}
