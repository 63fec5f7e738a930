// Sends many cells in batches per language: a few batches in flight, a small first batch per
// language, sizes planned from the work left, halves when an answer does not fit, and waits before
// retrying temporary failures. No React here; time comes in through `sleep`.

export type AiErrorClass = "rate-limit" | "unreachable" | "fatal";

/** How a failed call is retried; matched on the back end's own (English) message. */
export function classifyAiError(message: string): AiErrorClass {
  if (message.includes("rate limit") || message.includes("service error") || message.includes("unexpected response (HTTP ")) {
    return "rate-limit";
  }
  if (message.includes("Couldn't reach")) return "unreachable";
  return "fatal";
}

/**
 * A failure of the account rather than of the batch: a bad or missing key, an unknown provider or
 * the keyring. Every further call would fail the same way, so the run stops sending.
 */
export function isAccountFailure(message: string): boolean {
  return (
    message.includes("Invalid API key") ||
    message.includes("AI key not configured") ||
    message.startsWith("Unknown AI provider: ") ||
    message.startsWith("keyring ")
  );
}

/** The message of anything a dispatch rejected with. */
export function failureMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return "Unexpected error.";
}

export interface PlanOptions {
  maxConcurrency: number;
  softMax: number;
  noSplitThreshold: number;
}

const defaultPlan: PlanOptions = { maxConcurrency: 3, softMax: 12, noSplitThreshold: 4 };

/** Batch sizes for `remaining` cells of one language while `activeLanguages` languages have work. */
export function planBatchSizes(remaining: number, activeLanguages: number, options: PlanOptions = defaultPlan): number[] {
  if (remaining <= 0) return [];
  if (remaining === 1) return [1];
  if (remaining <= options.noSplitThreshold) return [remaining];
  const minimum = Math.max(1, Math.ceil(options.maxConcurrency / Math.max(1, activeLanguages)));
  const forCap = Math.ceil(remaining / options.softMax);
  const halves = Math.max(1, Math.floor(remaining / 2));
  const count = Math.min(Math.max(minimum, forCap), halves);
  const size = Math.floor(remaining / count);
  const larger = remaining % count;
  return Array.from({ length: count }, (_, i) => (i < larger ? size + 1 : size));
}

export interface SchedulerItem {
  language: string;
  sourceText: string;
}

export type ItemOutcome = { kind: "ok"; text: string } | { kind: "error"; message: string };

export interface SchedulerSnapshot<T> {
  done: number;
  failed: number;
  retrying: number;
  inFlight: number;
  cancelled: boolean;
  errors: { item: T; message: string }[];
}

export interface SchedulerParams {
  maxConcurrency: number;
  firstBatchSize: number;
  softMax: number;
  noSplitThreshold: number;
  batchCharBudget: number;
  outlierCharThreshold: number;
  maxSplitDepth: number;
  rateLimitBackoffMs: readonly number[];
  unreachableBackoffMs: number;
  splitBackoffMs: number;
}

export const defaultSchedulerParams: SchedulerParams = {
  maxConcurrency: 3,
  firstBatchSize: 3,
  softMax: 12,
  noSplitThreshold: 4,
  batchCharBudget: 10000,
  outlierCharThreshold: 4000,
  maxSplitDepth: 3,
  rateLimitBackoffMs: [1000, 2000, 4000],
  unreachableBackoffMs: 500,
  splitBackoffMs: 250,
};

export interface MixedSchedulerOptions<T extends SchedulerItem> extends Partial<SchedulerParams> {
  items: readonly T[];
  dispatch: (language: string, batch: readonly T[]) => Promise<readonly string[]>;
  classifyError?: (message: string) => AiErrorClass;
  /**
   * Told each cell's outcome. Returning an error outcome turns an "ok" into a failure (the caller
   * could not use the text).
   */
  onItemSettled?: (item: T, outcome: ItemOutcome) => void | { kind: "error"; message: string };
  onProgress?: (snapshot: SchedulerSnapshot<T>) => void;
  sleep?: (ms: number) => Promise<void>;
}

export interface SchedulerRun<S> {
  promise: Promise<S>;
  cancel: () => void;
}

interface Batch<T> {
  language: string;
  items: T[];
  depth: number;
}

const realSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Starts the run at once; `cancel` stops new work and lets batches in flight finish. */
export function MixedScheduler<T extends SchedulerItem>(options: MixedSchedulerOptions<T>): SchedulerRun<SchedulerSnapshot<T>> {
  const params: SchedulerParams = { ...defaultSchedulerParams };
  for (const name of Object.keys(defaultSchedulerParams) as (keyof SchedulerParams)[]) {
    if (options[name] !== undefined) (params as unknown as Record<string, unknown>)[name] = options[name];
  }
  const classify = options.classifyError ?? classifyAiError;
  const sleep = options.sleep ?? realSleep;

  const languages: string[] = [];
  const queues = new Map<string, T[]>();
  for (const item of options.items) {
    let queue = queues.get(item.language);
    if (!queue) {
      queues.set(item.language, (queue = []));
      languages.push(item.language);
    }
    queue.push(item);
  }
  const plans = new Map<string, number[]>();
  const servedFirst = new Set<string>();
  const halves: Batch<T>[] = [];
  let lastServed = -1;
  let done = 0;
  let failed = 0;
  let retrying = 0;
  let inFlight = 0;
  let cancelled = false;
  let accountFailure: string | null = null;
  const errors: { item: T; message: string }[] = [];
  let firstCrash: { error: unknown } | null = null;
  let waiters: (() => void)[] = [];

  const snapshot = (): SchedulerSnapshot<T> => ({ done, failed, retrying, inFlight, cancelled, errors: [...errors] });
  const report = () => options.onProgress?.(snapshot());
  const wakeAll = () => {
    const woken = waiters;
    waiters = [];
    for (const wake of woken) wake();
  };
  const waitForWake = () => new Promise<void>((resolve) => waiters.push(resolve));

  function activeLanguages(): number {
    let count = 0;
    for (const language of languages) {
      if ((queues.get(language)?.length ?? 0) > 0 || halves.some((h) => h.language === language)) count++;
    }
    return Math.max(1, count);
  }

  function plannedSize(language: string, queue: readonly T[]): number {
    if (!servedFirst.has(language)) {
      servedFirst.add(language);
      return Math.min(params.firstBatchSize, queue.length);
    }
    let plan = plans.get(language);
    if (!plan || plan.length === 0) {
      plan = planBatchSizes(queue.length, activeLanguages(), params);
      plans.set(language, plan);
    }
    return plan.shift() ?? queue.length;
  }

  function cut(queue: T[], limit: number): T[] {
    const batch = [queue.shift()!];
    let total = batch[0].sourceText.length;
    if (total >= params.outlierCharThreshold) return batch;
    while (batch.length < limit && queue.length > 0) {
      const next = queue[0].sourceText.length;
      if (next >= params.outlierCharThreshold || total + next > params.batchCharBudget) break;
      batch.push(queue.shift()!);
      total += next;
    }
    return batch;
  }

  function nextWork(): Batch<T> | null {
    if (halves.length > 0) return halves.shift()!;
    for (let step = 1; step <= languages.length; step++) {
      const index = (lastServed + step) % languages.length;
      const language = languages[index];
      const queue = queues.get(language)!;
      if (queue.length === 0) continue;
      const planned = plannedSize(language, queue);
      const items = cut(queue, planned);
      lastServed = index;
      if (items.length < planned) plans.delete(language);
      return { language, items, depth: 0 };
    }
    return null;
  }

  async function sendWithRetries(batch: Batch<T>): Promise<{ texts: readonly string[] } | { message: string }> {
    let rateLimitRetries = 0;
    let unreachableRetries = 0;
    for (;;) {
      try {
        return { texts: await options.dispatch(batch.language, batch.items) };
      } catch (error) {
        const message = failureMessage(error);
        const kind = classify(message);
        let delay: number | undefined;
        if (kind === "rate-limit" && rateLimitRetries < params.rateLimitBackoffMs.length) {
          delay = params.rateLimitBackoffMs[rateLimitRetries];
        } else if (kind === "unreachable" && unreachableRetries < 1) {
          delay = params.unreachableBackoffMs;
        }
        if (delay === undefined || cancelled || accountFailure !== null) return { message };
        await sleep(delay);
        if (cancelled || accountFailure !== null) return { message };
        if (kind === "rate-limit") rateLimitRetries++;
        else unreachableRetries++;
      }
    }
  }

  function settle(item: T, outcome: ItemOutcome) {
    const override = options.onItemSettled?.(item, outcome);
    const final = outcome.kind === "ok" && override ? override : outcome;
    if (final.kind === "ok") done++;
    else {
      failed++;
      errors.push({ item, message: final.message });
    }
  }

  /** Settles or splits the batch; true when it was split. */
  function decide(batch: Batch<T>, result: { texts: readonly string[] } | { message: string }): boolean {
    const size = batch.items.length;
    if ("texts" in result && result.texts.length === size) {
      if (batch.depth > 0) retrying -= size;
      batch.items.forEach((item, i) => settle(item, { kind: "ok", text: result.texts[i] }));
      return false;
    }
    const message =
      "texts" in result ? `AI returned ${result.texts.length} translations but ${size} were requested.` : result.message;
    if ("message" in result && isAccountFailure(message) && accountFailure === null) accountFailure = message;
    if (cancelled || accountFailure !== null || size === 1 || batch.depth >= params.maxSplitDepth) {
      if (batch.depth > 0) retrying -= size;
      for (const item of batch.items) settle(item, { kind: "error", message });
      return false;
    }
    if (batch.depth === 0) retrying += size;
    const firstSize = Math.ceil(size / 2);
    halves.unshift(
      { language: batch.language, items: batch.items.slice(0, firstSize), depth: batch.depth + 1 },
      { language: batch.language, items: batch.items.slice(firstSize), depth: batch.depth + 1 },
    );
    return true;
  }

  async function worker(): Promise<void> {
    while (!cancelled && accountFailure === null) {
      const batch = nextWork();
      if (!batch) {
        if (inFlight === 0 && halves.length === 0) return;
        await waitForWake();
        continue;
      }
      const size = batch.items.length;
      inFlight += size;
      report();
      const result = await sendWithRetries(batch);
      inFlight -= size;
      let split = false;
      try {
        split = decide(batch, result);
      } finally {
        // Halves wait for the pause below; a throwing hook must not leave the others waiting.
        if (!split) wakeAll();
      }
      if (split) await sleep(params.splitBackoffMs);
      report();
      wakeAll();
    }
  }

  function failRemaining(message: string) {
    const rest: T[] = [];
    for (const half of halves.splice(0)) {
      retrying -= half.items.length;
      rest.push(...half.items);
    }
    for (const language of languages) rest.push(...queues.get(language)!.splice(0));
    for (const item of rest) settle(item, { kind: "error", message });
  }

  async function run(): Promise<SchedulerSnapshot<T>> {
    if (options.items.length === 0) {
      report();
      return snapshot();
    }
    const count = Math.min(params.maxConcurrency, options.items.length);
    await Promise.all(
      Array.from({ length: count }, (_, n) =>
        worker().catch((error: unknown) => {
          console.error("[mixed-scheduler] worker", n, "crashed:", error);
          firstCrash ??= { error };
          wakeAll();
        }),
      ),
    );
    if (accountFailure !== null && !cancelled) failRemaining(accountFailure);
    report();
    if (firstCrash) throw firstCrash.error;
    return snapshot();
  }

  const promise = run();
  return {
    promise,
    cancel() {
      if (cancelled) return;
      cancelled = true;
      wakeAll();
      report();
    },
  };
}
