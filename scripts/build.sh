#!/usr/bin/env bash
# Installs what is missing, builds the interface into ui/dist and the back end into build/.
# Usage: scripts/build.sh [target…]   (no target: everything, test binaries included)
# The package check and the interface build are skipped while their inputs hash the same as
# at their last success (stamps in build/.stamps).
set -euo pipefail
cd "$(dirname "$0")/.."

stamps=build/.stamps
mkdir -p "$stamps"

# One hash over the contents and names of the files under the given paths.
inputs_hash() {
  find "$@" \( -name node_modules -o -name dist \) -prune -o -type f -print0 |
    LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1
}

# Runs the rest of the arguments unless `hash` is the one stamped as `name` after their last success.
unless_unchanged() {
  local name=$1 hash=$2
  shift 2
  if [[ -f $stamps/$name && $(<"$stamps/$name") == "$hash" ]]; then return 0; fi
  "$@"
  echo "$hash" >"$stamps/$name"
}

source scripts/node.sh
deps_hash=$(inputs_hash scripts/deps.sh scripts/node.sh ui/package.json ui/package-lock.json)
[[ -f ui/node_modules/.deps-stamp ]] || rm -f "$stamps/deps"
# A Node.js that fits the interface's toolchain, whatever is first on PATH.
supported_node_dir >/dev/null || rm -f "$stamps/deps"
unless_unchanged deps "$deps_hash" ./scripts/deps.sh
use_supported_node

ui_hash=$(inputs_hash ui)
[[ -f ui/dist/index.html ]] || rm -f "$stamps/ui"
unless_unchanged ui "$ui_hash" sh -c 'cd ui && npm run build --silent'

if [[ ! -f build/build.ninja || -n ${BUILD_TYPE:-} ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
fi
if (($#)); then
  cmake --build build --target "$@"
else
  cmake --build build
fi
