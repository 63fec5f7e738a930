// The page process of an end-to-end harness run and its resident size, for the web-view benchmarks.
import { readdirSync, readFileSync } from "node:fs";

// The web content process of this harness run: WebKit's page process that inherited our
// temporary folder from the driver.
export function webProcessPid() {
  const mark = `TOLVANE_E2E_TMP=${process.env.TOLVANE_E2E_TMP}`;
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces")) continue;
      if (readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(mark)) return Number(pid);
    } catch {
      // gone or not ours
    }
  }
  return null;
}

export function rssMb(pid) {
  if (pid === null) return NaN;
  const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  return m ? Number(m[1]) / 1024 : NaN;
}

