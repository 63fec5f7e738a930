#!/usr/bin/env bash
# Installs what building, running and testing tolvane needs on Debian 12. Run as your own user:
# Debian packages are installed through sudo when any are missing (as root, directly); the
# interface's packages with npm as the user who runs it.
# The interface needs a newer Node.js than Debian's: when the one first on PATH is older (or
# missing), a Node.js of the project's own is fetched into .tools/node (scripts/node.sh).
# Idempotent: with everything present it only runs dpkg-query and `npm ci` when the lock changed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node.sh

PACKAGES=(
  build-essential cmake ninja-build pkg-config git gh
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libsecret-1-dev libssl-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxtst-dev
  xvfb xauth webkit2gtk-driver dbus dbus-x11 gnome-keyring xdg-utils curl
  fonts-dejavu-core fonts-noto-cjk
  dpkg-dev file desktop-file-utils appstream x11-utils libglib2.0-bin
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

# Root installs directly; anyone else through sudo, which asks for the password if it must.
as_root() {
  if ((EUID == 0)); then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo env DEBIAN_FRONTEND=noninteractive "$@"
  else
    echo "deps: missing Debian packages (${missing[*]}), and sudo is not installed; install them as root" >&2
    exit 1
  fi
}

if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! supported_node_dir >/dev/null; then fetch_tools_node; fi
use_supported_node

# npm ci only when node_modules is missing or older than the lock file.
stamp=ui/node_modules/.deps-stamp
if [[ ! -f $stamp || ui/package-lock.json -nt $stamp ]]; then
  (cd ui && npm ci --no-audit --no-fund)
  touch "$stamp"
fi
