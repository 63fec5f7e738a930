#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite: C++ (CTest), interface (lint, Vitest), end-to-end.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
source scripts/node.sh
use_supported_node

echo "== interface (lint)"
(cd ui && npm run lint)

echo "== interface (vitest)"
(cd ui && npx vitest run)

if [[ -x tests/e2e/run.sh ]]; then
  echo "== end-to-end"
  tests/e2e/run.sh
fi

echo "== back end (ctest)"
ctest --test-dir build --output-on-failure -j "$(nproc)"
