#!/usr/bin/env bash
# Installs what is missing, builds the app (only what changed), and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh tolvane
exec ./build/tolvane
