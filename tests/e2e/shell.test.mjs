// The window, the embedded interface and the IPC bridge, driven through the real executable.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { DATA_HOME, Session, withScreenshot } from "./lib/webdriver.mjs";

const START_URL = /^app:\/\/localhost\/(env-check)?$/;

let session;
const test = (name, fn) => it(name, withScreenshot(() => session, name, fn));

// Calls a command through the page's transport; {value} or {thrown}.
const invoke = (cmd, args) => session.run("return await window.__TOLVANE_IPC__.invoke(args[0], args[1]);", cmd, args);

describe("the window", () => {
  before(async () => {
    session = await Session.start();
  });
  after(async () => {
    await session?.close();
  });

  test("opens titled tolvane at 800 × 600 on the bootstrap screen", async () => {
    assert.equal(await session.title(), "tolvane");
    const size = await session.execute("return [window.innerWidth, window.innerHeight]");
    assert.deepEqual(size, [800, 600]);
    const rect = await session.windowRect();
    assert.ok(rect.width >= 800 && rect.height >= 600, JSON.stringify(rect));
    // The window opens on the scheme's root; the interface then moves on to /env-check.
    assert.match(await session.url(), START_URL);
    await session.waitFor("return document.getElementById('root').textContent.length > 0");
    // Two frames, so the text has been painted when the picture is taken.
    await session.run("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
    await session.screenshot("bootstrap");
  });

  test("serves the page for a deep route of the interface", async () => {
    await session.navigate("app://localhost/some/deep/route");
    await session.waitFor("return document.readyState === 'complete'");
    assert.equal(await session.url(), "app://localhost/some/deep/route");
    const page = await session.execute(
      "return [location.pathname, !!document.getElementById('root'), document.title, document.querySelectorAll('script[type=module]').length]",
    );
    assert.deepEqual(page, ["/some/deep/route", true, "tolvane", 1]);
    await session.navigate("app://localhost/");
  });

  test("answers an unknown asset path with the page and a known one with its own type", async () => {
    const r = await session.run(`
      const out = {};
      for (const p of ["/assets/missing-123.js", "/", "/repo/x/config"]) {
        const res = await fetch(p);
        const body = await res.text();
        out[p] = [res.status, res.headers.get("content-type"), body.includes('id="root"')];
      }
      const entry = document.querySelector("script[type=module]").getAttribute("src");
      const res = await fetch(entry);
      out.entry = [res.status, res.headers.get("content-type"), (await res.text()).length > 0];
      return out;`);
    const html = [200, "text/html; charset=utf-8", true];
    assert.deepEqual(r.value, {
      "/assets/missing-123.js": html,
      "/": html,
      "/repo/x/config": html,
      entry: [200, "text/javascript; charset=utf-8", true],
    });
  });

  test("writes a log_event from the page into the day's log file", async () => {
    const marker = `e2e-marker-${process.pid}-${Date.now()}`;
    const r = await invoke("log_event", { level: "warn", message: marker, fields: { source: "e2e" } });
    assert.deepEqual(r, { value: null });
    const day = new Date().toISOString().slice(0, 10);
    const file = join(DATA_HOME, "tolvane", "logs", `app.log.${day}`);
    const end = Date.now() + 5000;
    let text = "";
    while (Date.now() < end) {
      text = existsSync(file) ? readFileSync(file, "utf8") : "";
      if (text.includes(marker)) break;
      await new Promise((res) => setTimeout(res, 100));
    }
    const line = text.split("\n").find((l) => l.includes(marker));
    assert.ok(line, `no line with ${marker} in ${file}`);
    assert.match(line, /WARN/);
  });

  test("rejects commands it must not run, with plain text", async () => {
    const cases = [
      ["plugin:window|set_title", { title: "pwned" }, "window.set_title not allowed. Command not found"],
      ["plugin:shell|execute", { program: "sh" }, "shell.execute not allowed. Command not found"],
      ["no_such_command", {}, "Command no_such_command not found"],
      ["Log_event", {}, "Command Log_event not found"],
    ];
    for (const [cmd, args, message] of cases) {
      assert.deepEqual(await invoke(cmd, args), { thrown: message }, cmd);
    }
    assert.equal(await session.title(), "tolvane");
  });

  test("answers the path plugin with the data folder and joined paths", async () => {
    const dir = await invoke("plugin:path|resolve_directory", { directory: "AppData" });
    assert.deepEqual(dir, { value: join(DATA_HOME, "io.brindlecot.tolvane") });
    const joined = await invoke("plugin:path|join", { paths: [dir.value, "repos", "octo", "hello"] });
    assert.deepEqual(joined, { value: join(DATA_HOME, "io.brindlecot.tolvane", "repos", "octo", "hello") });
  });

  test("answers application information and window queries from the real window", async () => {
    const ask = async (cmd, args = {}) => {
      const r = await invoke(cmd, args);
      assert.ok("value" in r, `${cmd}: ${JSON.stringify(r)}`);
      return r.value;
    };
    assert.equal(await ask("plugin:app|name"), "tolvane");
    assert.equal(await ask("plugin:app|version"), "0.1.0");
    assert.equal(await ask("plugin:app|identifier"), "io.brindlecot.tolvane");
    assert.equal(await ask("plugin:app|bundle_type"), null);
    assert.equal(await ask("plugin:app|shell_version"), "0.1.0");

    assert.deepEqual(await ask("plugin:window|get_all_windows"), ["main"]);
    assert.equal(await ask("plugin:window|title", { label: "main" }), "tolvane");
    assert.deepEqual(await ask("plugin:window|inner_size"), { width: 800, height: 600 });
    assert.equal(await ask("plugin:window|scale_factor"), 1);
    const states = {};
    for (const q of ["is_visible", "is_resizable", "is_decorated", "is_closable", "is_maximized", "is_minimized", "is_fullscreen", "is_enabled"]) {
      states[q] = await ask(`plugin:window|${q}`);
    }
    assert.deepEqual(states, {
      is_visible: true, is_resizable: true, is_decorated: true, is_closable: true,
      is_maximized: false, is_minimized: false, is_fullscreen: false, is_enabled: true,
    });
    assert.match(await ask("plugin:window|theme"), /^(light|dark)$/);
    // Xvfb's one screen, 1280 × 800.
    const monitor = await ask("plugin:window|current_monitor");
    assert.deepEqual([monitor.size, monitor.position, monitor.scaleFactor], [{ width: 1280, height: 800 }, { x: 0, y: 0 }, 1]);
    assert.deepEqual(await ask("plugin:window|available_monitors"), [monitor]);
    assert.deepEqual(await ask("plugin:window|monitor_from_point", { x: 100, y: 100 }), monitor);
    const inner = await ask("plugin:window|inner_position");
    const rect = await session.windowRect();
    assert.deepEqual([inner.x, inner.y], [rect.x, rect.y]);

    assert.deepEqual(await ask("plugin:webview|get_all_webviews"), [{ label: "main", windowLabel: "main" }]);
    assert.deepEqual(await ask("plugin:webview|webview_size"), { width: 800, height: 600 });
    assert.deepEqual(await ask("plugin:webview|webview_position"), { x: 0, y: 0 });

    for (const [cmd, message] of [
      ["plugin:window|title", "window other not found"],
      ["plugin:menu|new", "menu.new is not supported on this platform"],
      ["plugin:tray|set_tooltip", "tray.set_tooltip is not supported on this platform"],
      ["plugin:image|from_bytes", "image.from_bytes is not supported on this platform"],
    ]) {
      assert.deepEqual(await invoke(cmd, { label: "other" }), { thrown: message }, cmd);
    }
  });

  test("delivers channel values in order through an event listener", async () => {
    const r = await session.run(`
      const ipc = window.__TOLVANE_IPC__;
      const got = [];
      const id = ipc.registerChannel((m) => got.push(m.payload));
      const handler = "__CHANNEL__:" + id;
      const eventId = await ipc.invoke("plugin:event|listen", { event: "e2e", handler });
      for (let i = 0; i < 50; i++) ipc.invoke("plugin:event|emit", { event: "e2e", payload: i });
      await ipc.invoke("plugin:event|emit", { event: "e2e", payload: "last" });
      const end = Date.now() + 3000;
      while (got.at(-1) !== "last" && Date.now() < end) await new Promise((res) => setTimeout(res, 10));
      await ipc.invoke("plugin:event|unlisten", { event: "e2e", eventId });
      await ipc.invoke("plugin:event|emit", { event: "e2e", payload: "after" });
      await new Promise((res) => setTimeout(res, 100));
      return got;`);
    assert.deepEqual(r.value, [...Array(50).keys(), "last"]);
  });

  test("keeps the window on the interface when the page navigates elsewhere", async () => {
    for (const target of ["file:///etc/passwd", "data:text/html,<p>x</p>"]) {
      await session.execute("window.location.href = arguments[0]; return null", [target]);
      await new Promise((res) => setTimeout(res, 300));
      assert.match(await session.url(), /^app:\/\/localhost\//, target);
    }
  });
});

describe("start-up", () => {
  let other;
  after(async () => {
    await other?.close();
  });

  it("ignores arguments on the command line", async () => {
    other = await Session.start(["--help", "--version", "app://localhost/settings", "-x"]);
    assert.equal(await other.title(), "tolvane");
    assert.match(await other.url(), START_URL);
    assert.deepEqual(await other.execute("return [window.innerWidth, window.innerHeight]"), [800, 600]);
  });
});
