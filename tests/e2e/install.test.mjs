// The program as a user installs it: copied into a prefix by the install rules, started from there
// under its desktop entry's name, and started a second time while it runs.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, readlinkSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";

import { APP, Session, withScreenshot } from "./lib/webdriver.mjs";

const TMP = process.env.TOLVANE_E2E_TMP;
const PREFIX = join(TMP, "prefix");
const INSTALLED = join(PREFIX, "bin", "tolvane");
const DESKTOP_ENTRY = join(PREFIX, "share", "applications", "io.brindlecot.tolvane.desktop");
const EXTENSION = join(PREFIX, "lib", "tolvane", "web-extensions", "libtolvane_web_extension.so");

/// The key-value lines of the installed desktop entry.
function desktopEntry() {
  const lines = readFileSync(DESKTOP_ENTRY, "utf8").split("\n");
  return Object.fromEntries(lines.filter((l) => l.includes("=")).map((l) => [l.slice(0, l.indexOf("=")), l.slice(l.indexOf("=") + 1)]));
}

/// The processes whose executable is `file`.
function processesOf(file) {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`) === file;
      } catch {
        return false;
      }
    })
    .map(Number);
}

/// WebKit's page processes that have `file` loaded.
function pagesLoading(file) {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces") && readFileSync(`/proc/${pid}/maps`, "utf8").includes(file);
      } catch {
        return false;
      }
    });
}

/// The mapped top-level windows on the display: id, WM_CLASS (instance, class) and owning process.
function mappedWindows() {
  const out = execFileSync("xwininfo", ["-root", "-children"], { encoding: "utf8" });
  const windows = [];
  for (const line of out.split("\n")) {
    // 0x20000e "tolvane": ("tolvane" "io.brindlecot.tolvane")  800x600+0+0  +0+0
    const m = line.match(/^\s*(0x[0-9a-f]+) .*: \("([^"]*)" "([^"]*)"\)/);
    if (!m) continue;
    const [, id, instance, wmClass] = m;
    // A window of a program that is just ending may be gone by now.
    const state = spawnSync("xwininfo", ["-id", id], { encoding: "utf8" }).stdout;
    if (!state.includes("Map State: IsViewable")) continue;
    const pid = spawnSync("xprop", ["-id", id, "_NET_WM_PID"], { encoding: "utf8" }).stdout.match(/= (\d+)/);
    windows.push({ id, instance, wmClass, pid: pid ? Number(pid[1]) : null });
  }
  return windows;
}

/// The process that owns `name` on the session bus, or null.
function busOwner(name) {
  const r = spawnSync(
    "gdbus",
    ["call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
      "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name],
    { encoding: "utf8" },
  );
  const m = r.stdout.match(/uint32 (\d+)/);
  return m ? Number(m[1]) : null;
}

async function until(what, check, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  let failure;
  for (;;) {
    try {
      const value = check();
      if (value) return value;
    } catch (e) {
      // The display may refuse a connection for a moment, as it resets when its last client leaves.
      failure = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${failure ? ` (last: ${failure.message})` : ""}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

describe("the installed program", () => {
  let session;
  const test = (name, fn) => it(name, withScreenshot(() => session, name, fn));

  before(() => {
    // The install rules of the build this run tests, into a prefix of its own.
    rmSync(PREFIX, { recursive: true, force: true });
    execFileSync("cmake", ["--install", dirname(APP), "--prefix", PREFIX], { stdio: "ignore" });
  });
  after(() => rmSync(PREFIX, { recursive: true, force: true }));

  test("starts from its prefix and serves its embedded interface", async () => {
    assert.notEqual(INSTALLED, APP);
    session = await Session.start([], { binary: INSTALLED });
    try {
      assert.ok(processesOf(INSTALLED).length > 0, "no process runs the installed executable");
      assert.equal(await session.title(), "tolvane");
      const page = await session.run(`
        const entry = document.querySelector("script[type=module]").getAttribute("src");
        const res = await fetch(entry);
        return { location: location.protocol + "//" + location.host, entry: [res.status, res.headers.get("content-type"), (await res.text()).length > 0] };`);
      assert.deepEqual(page.value, { location: "app://localhost", entry: [200, "text/javascript; charset=utf-8", true] });
      // The interface has started and moved on from its loading screen.
      await session.waitFor(
        "const text = document.getElementById('root').innerText.trim(); return text.length > 0 && !text.startsWith('Loading');",
        20000,
      );
      const version = await session.run("return await window.__TOLVANE_IPC__.invoke('plugin:app|version', {});");
      assert.deepEqual(version, { value: "0.1.0" });
      // The page process has loaded the shell's extension (which gives its memory back) from the prefix.
      await until("the page process to load the extension from the prefix", () => pagesLoading(EXTENSION).length > 0);
    } finally {
      await session.close();
      session = undefined;
    }
  });

  it("started again while it runs, brings the running window forward and exits with 0", async () => {
    assert.ok(process.env.DBUS_SESSION_BUS_ADDRESS, "no session bus; run tests/e2e/run.sh");
    // A user's start, as from the launcher: no driver, a home of its own.
    const home = join(TMP, "installed-home");
    rmSync(home, { recursive: true, force: true });
    const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CONFIG_HOME: join(home, "config") };
    delete env.TOLVANE_WEBDRIVER;
    mkdirSync(env.XDG_DATA_HOME, { recursive: true });
    mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });

    const entry = desktopEntry();
    const first = spawn(join(PREFIX, "bin", entry.Exec), [], { env, stdio: ["ignore", "ignore", "pipe"] });
    let firstLog = "";
    first.stderr.on("data", (chunk) => (firstLog += chunk));
    const exited = new Promise((resolve) => first.on("exit", (code, signal) => resolve({ code, signal })));
    try {
      const windowsOfFirst = () => mappedWindows().filter((w) => w.pid === first.pid);
      const [window] = await until("the first window", () => (windowsOfFirst().length > 0 ? windowsOfFirst() : null));
      // The launcher groups the window under the entry's icon and name.
      assert.equal(window.wmClass, entry.StartupWMClass);
      assert.equal(busOwner(entry.Icon), first.pid, "the running program owns its identifier on the session bus");

      const second = spawnSync(join(PREFIX, "bin", entry.Exec), [], { env, encoding: "utf8", timeout: 30000 });
      assert.deepEqual([second.status, second.signal], [0, null], second.stderr);
      assert.match(second.stderr, /already running for this user: its window was brought forward/);

      await until("the first to present its window", () => firstLog.includes("started again: presenting the running window"));
      assert.equal(first.exitCode, null, "the first program has ended");
      // Still the one window of the first program; the second made none.
      const ours = mappedWindows().filter((w) => w.wmClass === entry.StartupWMClass);
      assert.deepEqual(ours, [window]);
      assert.equal(busOwner(entry.Icon), first.pid);
    } finally {
      first.kill("SIGTERM");
      await exited;
    }
  });
});
