#!/usr/bin/env bash
# Window-shell figures under Xvfb: IPC round trip, 5 MB reply, 1000 channel events, start to
# first paint of the interface against a bare web view on a blank page (same run, ratio), and
# read_locale_files of the generated benchmark project over the reply path and the bulk path.
# Usage: bench/shell_bench.sh [runs] [build-dir]   (default 7 launches of each, build/)
#        SHELL_BENCH_ONLY=locale bench/shell_bench.sh   runs the last part only
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/node.sh"
use_supported_node
RUNS=${1:-7}
HARNESS=${2:-$ROOT/build}/shell_ipc_harness
[[ -x $HARNESS ]] || { echo "bench: $HARNESS is missing; build the shell_ipc_harness target" >&2; exit 1; }

if [[ -z ${TOLVANE_BENCH_INNER:-} ]]; then
  TMP=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-bench.XXXXXX")
  trap 'rm -rf "$TMP"' EXIT
  # A session bus of its own, so no running copy of the program takes the launches over.
  TOLVANE_BENCH_INNER=1 TOLVANE_BENCH_TMP=$TMP dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
    "$0" "$RUNS" "$(dirname "$HARNESS")"
  exit
fi

export HOME=$TOLVANE_BENCH_TMP XDG_DATA_HOME=$TOLVANE_BENCH_TMP/data XDG_CACHE_HOME=$TOLVANE_BENCH_TMP/cache
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 TOLVANE_LOG=warn

# Start a mode, return the µs from launch to its PAINTED line.
paint() {
  local t0 out
  t0=$(date +%s%6N)
  out=$(timeout 30 "$HARNESS" "$1" 2>/dev/null | grep -m1 '^PAINTED ' | cut -d' ' -f2)
  echo $((out - t0))
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }

locale_read() {
  echo "== read_locale_files, 30 languages × 10 namespaces × 2,000 keys (one run, real command table)"
  local bundle=$TOLVANE_BENCH_TMP/bulk-bundle.js
  # The interface's own bulk path, bundled the way the end-to-end tests load it into the page.
  (cd "$ROOT" && node -e 'import("./tests/e2e/lib/model-bundle.mjs").then(async (m) =>
    process.stdout.write(await m.interfaceBundle("shell/bulk.ts", "TolvaneBulk")))') >"$bundle"
  timeout 600 "$HARNESS" locale-read "$bundle" 2>/dev/null | grep '^RESULT ' | cut -d' ' -f2- | node -e '
    const r = JSON.parse(require("fs").readFileSync(0, "utf8"));
    const f = (x, d = 0) => x.toFixed(d);
    console.log(`${r.files} files; the reply text is ${f(r.replyTextMB, 1)} MB; bulk and reply results identical: ${r.same}`);
    console.log(`page JSON.parse of the reply text: median ${f(r.parseMs)} ms`);
    for (const [name, label] of [["reply", "reply path"], ["bulk", "bulk path "]]) {
      console.log(`${label}: median ${f(r[name + "Ms"])} ms = ${f(r[name + "Ms"] / r.parseMs, 2)}× JSON.parse ` +
        `(runs ${r[name + "AllMs"].map((x) => f(x)).join(", ")}); longest main-loop stall ${f(r[name + "MaxStallMs"])} ms; ` +
        `extra resident memory UI +${f(r[name + "UiExtraMB"])} MB, web +${f(r[name + "WebExtraMB"])} MB`);
    }
    console.log(`small call round trip, mean of 1000: reply path ${f(r.smallReplyMs, 3)} ms, bulk path ${f(r.smallBulkMs, 3)} ms`);'
}
if [[ ${SHELL_BENCH_ONLY:-} == locale ]]; then
  locale_read
  exit
fi

echo "== IPC (in-page timing, one run)"
timeout 120 "$HARNESS" ipc 2>/dev/null | grep '^RESULT ' | cut -d' ' -f2- | node -e '
  const r = JSON.parse(require("fs").readFileSync(0, "utf8"));
  console.log(`small call round trip, mean of 1000: ${r.smallCallMeanMs.toFixed(3)} ms`);
  console.log(`5 MB reply: median ${r.bigReplyMedianMs.toFixed(1)} ms for ${r.bigReplyBytes} bytes = ${r.bigReplyMBps.toFixed(1)} MB/s (transport ${r.bigReplyTransportMedianMs.toFixed(1)} ms + page parse ${r.bigReplyParseMedianMs.toFixed(1)} ms)`);
  console.log(`1000 channel events: median ${r.channel1000MedianMs.toFixed(1)} ms, in order: ${r.channelInOrder}`);'

echo "== start to first paint ($RUNS launches each, alternating)"
paint paint-bare >/dev/null  # warm the page cache once for both
paint paint-app >/dev/null
bare=() app=()
for _ in $(seq "$RUNS"); do
  bare+=("$(paint paint-bare)")
  app+=("$(paint paint-app)")
done
mb=$(median "${bare[@]}") ma=$(median "${app[@]}")
echo "bare web view, blank page: median $((mb / 1000)) ms  (all µs: ${bare[*]})"
echo "interface (Loading… painted): median $((ma / 1000)) ms  (all µs: ${app[*]})"
node -e "console.log('ratio interface / bare: ' + ($ma / $mb).toFixed(2))"

locale_read
