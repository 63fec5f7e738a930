#!/usr/bin/env bash
# Installs what is missing, builds the app (only what changed), and starts it as the user who ran
# this. Run it as your own user (Debian packages are installed through sudo where needed); run
# through sudo, it goes on as the user who called sudo, so the app and its files are never root's.
set -euo pipefail
cd "$(dirname "$0")/.."
if ((EUID == 0)) && [[ -n ${SUDO_USER:-} && $SUDO_USER != root ]]; then
  echo "run: going on as $SUDO_USER (the app does not run as root)" >&2
  exec sudo -u "$SUDO_USER" -H --preserve-env=DISPLAY,WAYLAND_DISPLAY,XAUTHORITY,DBUS_SESSION_BUS_ADDRESS,XDG_RUNTIME_DIR \
    "$PWD/scripts/run.sh" "$@"
fi
./scripts/build.sh tolvane
exec ./build/tolvane
