// A fake browser registered as the http(s) handler in the per-user folders the application reads;
// it records each URL it is asked to open.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const ROOT = join(process.env.TOLVANE_E2E_TMP ?? ".", "fake-browser");
export const OPENED = join(ROOT, "opened.txt");

export function installFakeBrowser() {
  mkdirSync(ROOT, { recursive: true });
  const script = join(ROOT, "fake-browser.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${OPENED}'\n`);
  chmodSync(script, 0o755);
  const apps = join(process.env.XDG_DATA_HOME, "applications");
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    join(apps, "tolvane-e2e-browser.desktop"),
    [
      "[Desktop Entry]",
      "Type=Application",
      "Name=E2E Browser",
      `Exec=${script} %u`,
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;",
      "NoDisplay=true",
      "",
    ].join("\n"),
  );
  mkdirSync(process.env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(
    join(process.env.XDG_CONFIG_HOME, "mimeapps.list"),
    [
      "[Default Applications]",
      "x-scheme-handler/http=tolvane-e2e-browser.desktop",
      "x-scheme-handler/https=tolvane-e2e-browser.desktop",
      "",
    ].join("\n"),
  );
}

/** The URLs opened so far, once there are `count` of them or the time is up. */
export async function opened(count, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  let lines = [];
  while (Date.now() < end) {
    lines = existsSync(OPENED) ? readFileSync(OPENED, "utf8").split("\n").filter(Boolean) : [];
    if (lines.length >= count) return lines;
    await new Promise((r) => setTimeout(r, 50));
  }
  return lines;
}
