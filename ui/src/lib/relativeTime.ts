// "3 hours ago", "yesterday", "in 2 days": how far a date lies from now, in English.

const DAY = 86_400_000;
const UNITS: ReadonlyArray<[Intl.RelativeTimeFormatUnit, number]> = [
  ["year", 365 * DAY],
  ["month", 30 * DAY],
  ["week", 7 * DAY],
  ["day", DAY],
  ["hour", 3_600_000],
  ["minute", 60_000],
  ["second", 1_000],
];

const formatter = new Intl.RelativeTimeFormat("en", { numeric: "auto" });

/** English relative time of `date` seen from `now`, in the largest unit that fits; "now" under a second or for an unreadable date. */
export function formatRelativeTime(date: Date | string, now: Date = new Date()): string {
  const when = typeof date === "string" ? new Date(date) : date;
  const diff = when.getTime() - now.getTime();
  if (Number.isFinite(diff)) {
    const distance = Math.abs(diff);
    for (const [unit, length] of UNITS) {
      // Math.round sends halves towards positive infinity: -1.5 days reads as yesterday.
      if (length <= distance) return formatter.format(Math.round(diff / length), unit);
    }
  }
  return formatter.format(0, "second");
}
