#!/usr/bin/env bash
# Runs the end-to-end tests: the real build/tolvane under Xvfb, driven through WebKitWebDriver.
# HOME and the XDG folders point into a temporary directory, so nothing of the user's is touched.
# Usage: tests/e2e/run.sh [test files…]   (TOLVANE_APP overrides the executable)
# Test files (tests/e2e/*.test.mjs, node:test) start the app with Session.start() from
# lib/webdriver.mjs, wrap bodies in withScreenshot(), and may use $TOLVANE_E2E_TMP for fixtures.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
APP=${TOLVANE_APP:-$ROOT/build/tolvane}
[[ -x $APP ]] || { echo "e2e: $APP is missing; build first (scripts/build.sh)" >&2; exit 1; }
command -v WebKitWebDriver >/dev/null || { echo "e2e: WebKitWebDriver missing (package webkit2gtk-driver)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "e2e: xvfb-run missing (package xvfb)" >&2; exit 1; }
# The tests run on the Node.js the interface's toolchain uses, whatever is first on PATH.
source "$ROOT/scripts/node.sh"
use_supported_node

if [[ -z ${TOLVANE_E2E_INNER:-} ]]; then
  TMP=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-e2e.XXXXXX")
  export TOLVANE_E2E_TMP=$TMP
  export TOLVANE_E2E_ARTIFACTS=${TOLVANE_E2E_ARTIFACTS:-$TMP/artifacts}
  mkdir -p "$TOLVANE_E2E_ARTIFACTS"
  echo "e2e: screenshots and logs go to $TOLVANE_E2E_ARTIFACTS"
  status=0
  # A session bus of its own, for the Secret Service that holds the AI key.
  TOLVANE_E2E_INNER=1 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp -noreset" "$0" "$@" || status=$?
  # Keep the application's log files beside the screenshots; drop the rest of the fake home.
  cp -r "$TMP/data/tolvane/logs" "$TOLVANE_E2E_ARTIFACTS/" 2>/dev/null || true
  rm -rf "$TMP/home" "$TMP/data" "$TMP/config" "$TMP/cache" "$TMP/state" "$TMP/runtime" \
    "$TMP/bin" "$TMP/gh-answers" "$TMP/gitconfig" "$TMP/git-origins" "$TMP/gemini-control"
  echo "e2e: screenshots and logs in $TOLVANE_E2E_ARTIFACTS"
  exit $status
fi

TMP=$TOLVANE_E2E_TMP
export HOME=$TMP/home XDG_DATA_HOME=$TMP/data XDG_CONFIG_HOME=$TMP/config XDG_CACHE_HOME=$TMP/cache
export XDG_STATE_HOME=$TMP/state XDG_RUNTIME_DIR=$TMP/runtime
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1

# git with a known identity and no machine-wide settings, so `git var GIT_AUTHOR_IDENT` succeeds.
export GIT_CONFIG_GLOBAL=$TMP/gitconfig GIT_CONFIG_NOSYSTEM=1
git config --file "$GIT_CONFIG_GLOBAL" user.name "Tolvane E2E"
git config --file "$GIT_CONFIG_GLOBAL" user.email "e2e@example.invalid"
git config --file "$GIT_CONFIG_GLOBAL" init.defaultBranch main
# The fake gh comes first on the PATH that the driver, and so the application, inherits. It
# answers from $TOLVANE_FAKE_GH_ANSWERS, which tests fill before they start the application;
# left empty, every call fails as if gh were missing. No test reaches GitHub.
mkdir -p "$TMP/bin" "$TMP/gh-answers"
ln -sf "$ROOT/tests/fixtures/gh/gh" "$TMP/bin/gh"
export PATH=$TMP/bin:$PATH
export TOLVANE_FAKE_GH_ANSWERS=$TMP/gh-answers TOLVANE_FAKE_GH_LOG=$TMP/gh-calls.log
# git@github.com:<owner>/<name>.git is served by a fake ssh from $TMP/git-origins/<owner>/<name>.git.
export GIT_SSH_COMMAND=$ROOT/tests/fixtures/ssh/ssh TOLVANE_FAKE_SSH_ORIGINS=$TMP/git-origins

# The Secret Service (login collection unlocked with an empty password) and the loopback Gemini
# fake with its own CA; the AI key goes through both and, at trace level, must reach no log.
printf '\n' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
mkdir -p "$TMP/gemini-control"
"$ROOT/build/fake_gemini" --ca-out "$TMP/gemini-ca.pem" --log "$TMP/gemini-requests.log" \
  --control-dir "$TMP/gemini-control" >"$TMP/gemini-host" &
FAKE_GEMINI=$!
for _ in $(seq 100); do [[ -s $TMP/gemini-host ]] && break; sleep 0.1; done
export TOLVANE_GEMINI_HOST=$(head -n1 "$TMP/gemini-host") TOLVANE_GEMINI_CA_FILE=$TMP/gemini-ca.pem
export TOLVANE_FAKE_GEMINI_LOG=$TMP/gemini-requests.log TOLVANE_LOG=trace
# Tests steer the fake by dropping files here (latency, scripted failures, short answers).
export TOLVANE_FAKE_GEMINI_CONTROL=$TMP/gemini-control

# The last `max` lines of the driver's log (the app's and the page process's stderr) that are
# not the app's TRACE/DEBUG/INFO events: warnings, errors, GLib criticals, crash reports. The
# test display has no accessibility bus, so its warning at every start is left out.
driver_log_excerpt() {
  local log=$1 max=$2 picked
  [[ -s $log ]] || return 0
  picked=$(sed 's/\x1b\[[0-9;]*m//g' "$log" |
    grep -avE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z +(TRACE|DEBUG|INFO) |^[[:space:]]*$' |
    grep -avE "connect to a11y bus|connect to atspi registry" || true)
  [[ -n $picked ]] || { echo "e2e: no warnings or errors in $log"; return 0; }
  local count
  count=$(printf '%s\n' "$picked" | wc -l)
  echo "e2e: warnings and errors of $log (the last $((count < max ? count : max)) of $count):"
  printf '%s\n' "$picked" | tail -n "$max"
}

PORT=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
# The automation switch goes to the driver's environment, which the application inherits.
TOLVANE_WEBDRIVER=1 setsid WebKitWebDriver --host=127.0.0.1 --port="$PORT" \
  >"$TOLVANE_E2E_ARTIFACTS/webdriver.log" 2>&1 &
DRIVER=$!
cleanup() {
  # The driver and the applications it started share its process group.
  kill -TERM -- "-$DRIVER" 2>/dev/null || true
  wait "$DRIVER" 2>/dev/null || true
  kill -TERM "$FAKE_GEMINI" 2>/dev/null || true
}
trap cleanup EXIT

for _ in $(seq 100); do
  curl -s "http://127.0.0.1:$PORT/status" >/dev/null 2>&1 && break
  sleep 0.1
done

export TOLVANE_E2E_DRIVER=http://127.0.0.1:$PORT TOLVANE_E2E_APP=$APP
cd "$ROOT"
if (($#)); then files=("$@"); else files=(tests/e2e/*.test.mjs); fi
status=0
node --test --test-concurrency=1 "${files[@]}" || status=$?
# A CI log shows the test output only: on a failure, the driver's log lines that may tell why go
# to stderr with it (warnings, errors, criticals, crash reports; not the app's TRACE/DEBUG/INFO).
if ((status)); then driver_log_excerpt "$TOLVANE_E2E_ARTIFACTS/webdriver.log" 80 >&2; fi
exit $status
