// A small WebDriver client over Node's fetch, enough to drive the real executable through
// WebKitWebDriver. The runner (run.sh) starts the driver and exports its address.
import { cpSync, existsSync, mkdirSync, readFileSync, readdirSync, readlinkSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { join } from "node:path";
import { it } from "node:test";
import { fileURLToPath } from "node:url";

export const DRIVER_URL = process.env.TOLVANE_E2E_DRIVER ?? "http://127.0.0.1:4444";
export const APP = process.env.TOLVANE_E2E_APP;
export const ARTIFACTS = process.env.TOLVANE_E2E_ARTIFACTS ?? "e2e-artifacts";
export const DATA_HOME = process.env.XDG_DATA_HOME;

/// True while `pid` runs: a finished child nobody has reaped yet (a zombie) has ended.
export function processRuns(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
}

/// Waits at most `timeoutMs` until `pid` has ended; whether it has.
export async function processEnded(pid, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  while (processRuns(pid)) {
    if (Date.now() >= end) return false;
    await new Promise((r) => setTimeout(r, 50));
  }
  return true;
}

/// The running application processes of this harness run: started from `binary`, with the run's
/// temporary folder in their environment.
export function appProcesses(binary = APP) {
  const exe = realpathSync(binary);
  const mark = `TOLVANE_E2E_TMP=${process.env.TOLVANE_E2E_TMP}`;
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== exe || !processRuns(entry)) continue;
      if (readFileSync(`/proc/${entry}/environ`, "utf8").split("\0").includes(mark)) pids.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return pids;
}

async function request(method, path, body, driver = DRIVER_URL) {
  const res = await fetch(driver + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error(`${method} ${path}: HTTP ${res.status}: ${text}`);
  }
  if (!res.ok || (parsed.value && parsed.value.error)) {
    const v = parsed.value ?? {};
    throw new Error(`${method} ${path}: ${v.error ?? res.status}: ${v.message ?? text}`);
  }
  return parsed.value;
}

export class Session {
  constructor(id, driver = DRIVER_URL) {
    this.id = id;
    /// The address of the driver that started this session.
    this.driver = driver;
    /// The binary this session started, and the application processes it started (see start()).
    this.binary = null;
    this.apps = [];
  }

  /// Starts the application (with `args` on its command line; `binary` instead of the build's
  /// executable, as the install test and benchmarks comparing two builds do) under the driver
  /// and waits until its page has a document. `driver` is the address of a driver of its own
  /// (startDriver), whose environment the application inherits.
  static async start(args = [], { binary = APP, driver = DRIVER_URL } = {}) {
    if (!binary) throw new Error("TOLVANE_E2E_APP is not set; run tests/e2e/run.sh");
    const before = appProcesses(binary);
    const value = await request(
      "POST",
      "/session",
      { capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } } },
      driver,
    );
    const s = new Session(value.sessionId, driver);
    s.binary = binary;
    s.apps = appProcesses(binary).filter((pid) => !before.includes(pid));
    await s.waitFor("return document.readyState === 'complete' && !!document.getElementById('root')");
    return s;
  }

  path(p) {
    return `/session/${this.id}${p}`;
  }
  title() {
    return request("GET", this.path("/title"), undefined, this.driver);
  }
  url() {
    return request("GET", this.path("/url"), undefined, this.driver);
  }
  navigate(url) {
    return request("POST", this.path("/url"), { url }, this.driver);
  }
  /// Runs later scripts in the page's frame number `index` (null: back to the top frame).
  switchToFrame(index) {
    return request("POST", this.path("/frame"), { id: index }, this.driver);
  }
  windowRect() {
    return request("GET", this.path("/window/rect"), undefined, this.driver);
  }
  setWindowRect(rect) {
    return request("POST", this.path("/window/rect"), rect, this.driver);
  }
  execute(script, args = []) {
    return request("POST", this.path("/execute/sync"), { script, args }, this.driver);
  }
  /// Runs `body` as an async function of `args`; resolves with what it returns, or with
  /// {thrown} when it throws, so a rejection's value can be inspected.
  async run(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      (async (...args) => { ${body} })(...args).then(
        (v) => done({ value: v === undefined ? null : v }),
        (e) => done({ thrown: e instanceof Error ? "Error: " + e.message : e === undefined ? null : e }));`;
    return request("POST", this.path("/execute/async"), { script, args }, this.driver);
  }
  async waitFor(predicate, timeoutMs = 10000) {
    const end = Date.now() + timeoutMs;
    let last;
    while (Date.now() < end) {
      try {
        last = await this.execute(predicate);
        if (last) return last;
      } catch (e) {
        last = e;
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`timed out waiting for: ${predicate} (last: ${last})`);
  }
  /// Waits until the start screen has sent the app on (past "/" and "/env-check") to a screen:
  /// the repositories, or the editor of a remembered project.
  waitPastStart() {
    return this.waitFor("return location.pathname !== '/' && location.pathname !== '/env-check' && !!document.querySelector('main');", 20000);
  }
  /// The editor's counts line once the editor is up and the loading overlay has gone.
  editorCounts() {
    return this.waitFor(`return !document.querySelector('output[data-phase]') && document.querySelector('[data-testid="counts-line"]')?.textContent;`, 20000);
  }
  async screenshot(name) {
    const png = await request("GET", this.path("/screenshot"), undefined, this.driver);
    mkdirSync(ARTIFACTS, { recursive: true });
    const file = join(ARTIFACTS, name.replace(/[^A-Za-z0-9._-]+/g, "_") + ".png");
    writeFileSync(file, Buffer.from(png, "base64"));
    return file;
  }
  /// Ends the session and waits (at most 15 s) until its application has exited, so that what it
  /// still writes on the way out (the settings' last save) doesn't land in the next case.
  async close() {
    await request("DELETE", this.path(""), undefined, this.driver).catch(() => {});
    for (const pid of this.apps) await processEnded(pid, 15000);
  }
}

/// Wraps a test body so that a failure leaves a screenshot of the window behind.
export function withScreenshot(getSession, name, fn) {
  return async (t) => {
    try {
      await fn(t);
    } catch (e) {
      const s = getSession();
      if (s) {
        const file = await s.screenshot("FAILED-" + name).catch(() => null);
        if (file) console.error(`screenshot of the failure: ${file}`);
      }
      throw e;
    }
  };
}

/// A test case maker for files whose every case starts its own application: the case is wrapped
/// by withScreenshot, and the session that `current` returns is closed and `forget` called after
/// it, whether it passed or not.
export function ownSessionPerCase(current, forget) {
  return (name, fn) =>
    it(name, async (t) => {
      try {
        await withScreenshot(current, name, fn)(t);
      } finally {
        await current()?.close();
        forget();
      }
    });
}

/// The fake gh's answer folder and call log (run.sh puts the fake first on the PATH).
export const GH_ANSWERS = process.env.TOLVANE_FAKE_GH_ANSWERS;
export const GH_LOG = process.env.TOLVANE_FAKE_GH_LOG;
const GH_SCENARIOS = fileURLToPath(new URL("../../fixtures/gh/scenarios/", import.meta.url));

/// Makes the fake gh answer as the shipped scenario `name` (tests/fixtures/gh/scenarios), or
/// fail every call, as a missing gh would, when `name` is null; empties its call log. Call it
/// before starting the application: the environment check runs at start.
export function useGhScenario(name) {
  if (!GH_ANSWERS) throw new Error("TOLVANE_FAKE_GH_ANSWERS is not set; run tests/e2e/run.sh");
  rmSync(GH_ANSWERS, { recursive: true, force: true });
  mkdirSync(GH_ANSWERS, { recursive: true });
  if (name !== null) cpSync(join(GH_SCENARIOS, name), GH_ANSWERS, { recursive: true });
  if (GH_LOG) rmSync(GH_LOG, { force: true });
}

/// The argument lists of the fake gh's calls since the last useGhScenario, oldest first.
export function ghCalls() {
  if (!GH_LOG || !existsSync(GH_LOG)) return [];
  const records = readFileSync(GH_LOG, "utf8").split("\x1e");
  // The last piece is empty, or a call still being written.
  records.pop();
  return records.map((call) => call.split("\x1f"));
}

/// Starts a WebKitWebDriver of its own whose environment is this one with `env` on top (a
/// member set to undefined is removed), so the applications it starts inherit that environment.
/// Resolves with its address and a `stop` that ends it and the applications it started.
export async function startDriver(env) {
  const port = await new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
  // The automation switch, as run.sh gives its driver.
  const merged = { ...process.env, TOLVANE_WEBDRIVER: "1", ...env };
  for (const [key, value] of Object.entries(merged)) if (value === undefined) delete merged[key];
  // A process group of its own, as run.sh gives the shared driver: the applications it starts
  // go with it.
  const child = spawn("WebKitWebDriver", ["--host=127.0.0.1", `--port=${port}`], { env: merged, detached: true, stdio: "ignore" });
  const url = `http://127.0.0.1:${port}`;
  const stop = () => {
    try {
      process.kill(-child.pid, "SIGTERM");
    } catch {
      // Already gone.
    }
  };
  for (let i = 0; i < 100; i++) {
    try {
      if ((await fetch(url + "/status")).ok) return { url, stop };
    } catch {
      // Not listening yet.
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  stop();
  throw new Error(`WebKitWebDriver did not start on ${url}`);
}
