#!/usr/bin/env bash
# Window-shell figures under Xvfb: IPC round trip, 5 MB reply, 1000 channel events, and start
# to first paint of the interface against a bare web view on a blank page (same run, ratio).
# Usage: bench/shell_bench.sh [runs] [build-dir]   (default 7 launches of each, build/)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-7}
HARNESS=${2:-$ROOT/build}/shell_ipc_harness
[[ -x $HARNESS ]] || { echo "bench: $HARNESS is missing; build the shell_ipc_harness target" >&2; exit 1; }

if [[ -z ${TOLVANE_BENCH_INNER:-} ]]; then
  TMP=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-bench.XXXXXX")
  trap 'rm -rf "$TMP"' EXIT
  TOLVANE_BENCH_INNER=1 TOLVANE_BENCH_TMP=$TMP xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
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
