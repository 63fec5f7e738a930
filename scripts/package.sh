#!/usr/bin/env bash
# Builds the application and its Debian package, build/package/tolvane_<version>_<arch>.deb.
# Install it with: sudo apt-get install ./build/package/tolvane_0.1.0_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh tolvane
cpack --config build/CPackConfig.cmake -B build/package
