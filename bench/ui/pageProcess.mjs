// The page process of an end-to-end harness run and its resident size, for the web-view benchmarks.
import { readdirSync, readFileSync } from "node:fs";
import { basename } from "node:path";

// The process of this harness run whose name starts with `comm`: one that inherited our temporary
// folder from the driver.
function harnessPid(comm) {
  const mark = `TOLVANE_E2E_TMP=${process.env.TOLVANE_E2E_TMP}`;
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, "utf8").startsWith(comm)) continue;
      if (readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(mark)) return Number(pid);
    } catch {
      // gone or not ours
    }
  }
  return null;
}

// The web content process of this harness run: WebKit's page process.
export const webProcessPid = () => harnessPid("WebKitWebProces");

// The application process of this harness run started from `binary` (the system shows the first 15
// bytes of its file name).
export const appProcessPid = (binary) => harnessPid(basename(binary).slice(0, 15));

// The processor time `pid` has used so far (user and system, all its threads), in ms; NaN when it is gone.
// Unlike the time on the clock, it barely grows when other work shares the machine.
export function cpuMs(pid) {
  if (pid === null) return NaN;
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    // utime and stime, fields 14 and 15 of the line, in clock ticks of 10 ms.
    return (Number(fields[11]) + Number(fields[12])) * 10;
  } catch {
    return NaN;
  }
}

export function rssMb(pid) {
  if (pid === null) return NaN;
  const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  return m ? Number(m[1]) / 1024 : NaN;
}


// The resident size of `pid` from smaps_rollup, in MB: `rss`, and `pss`, which shares each shared
// page among the processes mapping it (the web process maps the same libraries as the app), and
// `anon`, the resident pages that no file backs (the heaps); and Pss split into `pssAnon`,
// `pssFile` and `pssShmem` (shared memory, as graphics buffers are).
// NaN when it is gone.
export function memoryMb(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? NaN) / 1024;
    return { rss: field("Rss"), pss: field("Pss"), anon: field("Anonymous"), pssAnon: field("Pss_Anon"), pssFile: field("Pss_File"), pssShmem: field("Pss_Shmem") };
  } catch {
    return { rss: NaN, pss: NaN, anon: NaN, pssAnon: NaN, pssFile: NaN, pssShmem: NaN };
  }
}

// Where `pid`'s anonymous pages lie, for tracing what holds them: per mapping of the smaps file,
// its anonymous MB, its size and its name ("" for an unnamed one, as the engine's heaps are), the
// `top` largest first, with the sum of the rest. Empty when the process is gone.
export function anonymousMappings(pid, top = 8) {
  let text;
  try {
    text = readFileSync(`/proc/${pid}/smaps`, "utf8");
  } catch {
    return [];
  }
  const mappings = [];
  let current = null;
  for (const line of text.split("\n")) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      current = { mb: 0, sizeMb: (parseInt(head[2], 16) - parseInt(head[1], 16)) / 1048576, name: head[3] };
      mappings.push(current);
      continue;
    }
    const anon = /^Anonymous:\s+(\d+) kB/.exec(line);
    if (anon && current) current.mb += Number(anon[1]) / 1024;
  }
  mappings.sort((a, b) => b.mb - a.mb);
  const rest = mappings.slice(top).reduce((sum, m) => sum + m.mb, 0);
  return [...mappings.slice(0, top), { mb: rest, sizeMb: NaN, name: "(the rest)" }];
}
