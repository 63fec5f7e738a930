import { formatRelativeTime } from "./relativeTime";

const NOW = new Date("2024-06-15T12:00:00.000Z");
const SECOND = 1000;
const HOUR = 3_600_000;
const DAY = 24 * HOUR;
const at = (offset: number) => new Date(NOW.getTime() + offset);

describe("formatRelativeTime", () => {
  it.each<[string, Date | string, string]>([
    ["36 hours ago rounds -1.5 days up", at(-36 * HOUR), "yesterday"],
    ["13 days ago", at(-13 * DAY), "2 weeks ago"],
    ["30 days ago", at(-30 * DAY), "last month"],
    ["364 days ago", at(-364 * DAY), "12 months ago"],
    ["365 days ago", at(-365 * DAY), "last year"],
    ["800 days ago", at(-800 * DAY), "2 years ago"],
    ["3 hours ago", at(-3 * HOUR), "3 hours ago"],
    ["90 minutes ago (-1.5 rounds to -1)", at(-90 * 60 * SECOND), "1 hour ago"],
    ["90 minutes ahead (1.5 rounds to 2)", at(90 * 60 * SECOND), "in 2 hours"],
    ["36 hours ahead", at(36 * HOUR), "in 2 days"],
    ["one day ahead", at(DAY), "tomorrow"],
    ["seven days ahead", at(7 * DAY), "next week"],
    ["exactly one second ago", at(-SECOND), "1 second ago"],
    ["999 ms ago", at(-999), "now"],
    ["the same instant", NOW, "now"],
    ["a text date", "2024-06-15T09:00:00Z", "3 hours ago"],
    ["an unparsable text", "not a date", "now"],
    ["an invalid date", new Date(Number.NaN), "now"],
  ])("%s → %s", (_label, date, expected) => {
    expect(formatRelativeTime(date, NOW)).toBe(expected);
  });

  it("measures from the current time by default", () => {
    expect(formatRelativeTime(new Date(Date.now() - 5 * 60 * SECOND))).toBe("5 minutes ago");
  });
});
