// Steering and reading the loopback Gemini fake that run.sh starts: its request log, its latency
// and the scripted answers it takes from its control folder one by one.
import { existsSync, readFileSync, readdirSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const LOG = process.env.TOLVANE_FAKE_GEMINI_LOG;
const CONTROL = process.env.TOLVANE_FAKE_GEMINI_CONTROL;

/** Every request the fake has logged so far, oldest first. */
export function geminiRequests() {
  if (!LOG || !existsSync(LOG)) return [];
  return readFileSync(LOG, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line));
}

/**
 * A mark in the request log: `since()` gives the requests logged after it; `restore()` cuts the
 * log back to the mark, so a later test file that reads the whole log sees only its own requests.
 */
export function requestMark() {
  const start = geminiRequests().length;
  const bytes = LOG && existsSync(LOG) ? readFileSync(LOG).length : 0;
  return {
    since: () => geminiRequests().slice(start),
    restore: () => {
      if (LOG && existsSync(LOG)) truncateSync(LOG, bytes);
    },
  };
}

/** Delays every automatic answer by `ms` (null: no delay). */
export function setGeminiLatency(ms) {
  const file = join(CONTROL, "latency-ms");
  if (ms === null) rmSync(file, { force: true });
  else writeFileSync(file, String(ms));
}

let scripted = 0;
/** Queues answers for the next requests, in order: {status, errorMessage} or {dropTexts}. */
export function scriptGemini(...answers) {
  for (const answer of answers) writeFileSync(join(CONTROL, `${String(++scripted).padStart(6, "0")}.json`), JSON.stringify(answer));
}

/** Drops every scripted answer not taken yet and the latency. */
export function resetGemini() {
  for (const name of readdirSync(CONTROL)) rmSync(join(CONTROL, name), { force: true });
}
