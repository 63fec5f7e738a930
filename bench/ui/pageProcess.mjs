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

// `pid`'s mappings from /proc/<pid>/smaps, in order: start, end, perms, name, and their Rss, Pss and
// Anonymous kB. Null when the process is gone.
function smapsMappings(pid) {
  let text;
  try {
    text = readFileSync(`/proc/${pid}/smaps`, "utf8");
  } catch {
    return null;
  }
  const maps = [];
  let cur = null;
  for (const line of text.split("\n")) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) (\S{4}) \S+ \S+ (\d+)\s*(.*)$/.exec(line);
    if (head) {
      cur = { start: BigInt(`0x${head[1]}`), end: BigInt(`0x${head[2]}`), perms: head[3], inode: head[4], name: head[5].trim(), rss: 0, pss: 0, anonymous: 0 };
      maps.push(cur);
      continue;
    }
    const f = /^(Rss|Pss|Anonymous):\s+(\d+) kB/.exec(line);
    if (f && cur) cur[f[1].toLowerCase()] = Number(f[2]);
  }
  return maps;
}

// The resident size of `pid` per kind of mapping, in MB (Rss and Pss of each), from
// /proc/<pid>/smaps: where a page process's memory is. Kinds:
//   heap      the C allocator's main arena ([heap]);
//   arenas    its other arenas: 64 MB-aligned reservations, the used part readable and writable;
//   cages     reservations of a gigabyte or more (the script engine's allocator, libpas, reserves
//             its heaps and cages so and commits within them);
//   jit       executable anonymous memory (the engine's compiled code);
//   anon      other anonymous memory (large C-allocator blocks, the engine's smaller regions);
//   stacks    threads' stacks ([stack], and the 8 MB blocks behind a guard page);
//   shm       shared memory (memfd, /dev/shm, SysV): buffers shared with the app or the X server;
//   gpu       device memory (/dev/dri and the like);
//   fonts     font files and font caches;
//   code      libraries and executables;
//   files     other mapped files.
// Null when the process is gone.
export function mappingKinds(pid) {
  const maps = smapsMappings(pid);
  if (maps === null) return null;
  const ARENA = 64n << 20n;
  const GB = 1n << 30n;
  const kindOf = (m, i) => {
    const n = m.name;
    if (n === "[heap]") return "heap";
    if (n === "[stack]" || n.startsWith("[stack:")) return "stacks";
    if (/^\/(memfd:|dev\/shm|SYSV)/.test(n) || n.startsWith("/memfd:") || n.includes("(deleted)") && n.includes("shm")) return "shm";
    if (n.startsWith("/dev/")) return "gpu";
    if (/\.(ttf|otf|ttc|pfb|woff2?)$|fontconfig|\.cache-\d+$/i.test(n)) return "fonts";
    if (/\.so(\.|$)|\/bin\/|\/libexec\//.test(n)) return "code";
    if (n.startsWith("/")) return "files";
    if (n !== "" && !n.startsWith("[anon")) return "anon";
    if (m.perms.includes("x")) return "jit";
    // A C allocator arena: starts on a 64 MB boundary and, with the inaccessible rest after it, spans 64 MB.
    if (m.start % ARENA === 0n && m.perms.startsWith("rw")) {
      const next = maps[i + 1];
      const span = next && next.start === m.end && next.perms.startsWith("---") ? next.end - m.start : m.end - m.start;
      if (span === ARENA) return "arenas";
    }
    // An 8 MB thread stack right after its guard page.
    const prev = maps[i - 1];
    if (prev && prev.end === m.start && prev.perms.startsWith("---") && prev.end - prev.start === 4096n && m.end - m.start >= 8n << 20n && m.end - m.start <= (8n << 20n) + 4096n) return "stacks";
    // Within (or beside) a reservation of a gigabyte or more: the engine's allocator commits in its reservations.
    const big = (x) => x && x.name === "" && x.end - x.start >= GB;
    if (m.end - m.start >= GB || big(prev) && prev.end === m.start || big(maps[i + 1]) && maps[i + 1].start === m.end) return "cages";
    return "anon";
  };
  const kinds = {};
  maps.forEach((m, i) => {
    const k = kindOf(m, i);
    const e = (kinds[k] ??= { rss: 0, pss: 0 });
    e.rss += m.rss / 1024;
    e.pss += m.pss / 1024;
  });
  return kinds;
}

// One line of `mappingKinds`: "heap 12.3/12.3, arenas …" (Rss/Pss MB), largest first.
export const mappingKindsLine = (kinds) =>
  kinds === null
    ? "process gone"
    : Object.entries(kinds)
        .sort((a, b) => b[1].rss - a[1].rss)
        .map(([k, v]) => `${k} ${v.rss.toFixed(1)}/${v.pss.toFixed(1)}`)
        .join(", ");

// Where `pid`'s anonymous pages lie, for tracing what holds them: per mapping, its anonymous MB, its
// size and its name ("" for an unnamed one, as the engine's heaps are), the `top` largest first,
// with the sum of the rest. Empty when the process is gone.
export function anonymousMappings(pid, top = 8) {
  const mappings = (smapsMappings(pid) ?? []).map((m) => ({ mb: m.anonymous / 1024, sizeMb: Number(m.end - m.start) / 1048576, name: m.name }));
  if (mappings.length === 0) return [];
  mappings.sort((a, b) => b.mb - a.mb);
  const rest = mappings.slice(top).reduce((sum, m) => sum + m.mb, 0);
  return [...mappings.slice(0, top), { mb: rest, sizeMb: NaN, name: "(the rest)" }];
}
