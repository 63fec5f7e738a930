#!/usr/bin/env bash
# Runs a command against a private Secret Service: temporary HOME and XDG folders, a session bus
# of its own (dbus-run-session) and gnome-keyring's secrets component.
#   with_secret_service.sh [--locked | --no-bus] command [args…]
#   (default)  the login collection is created and unlocked with an empty password;
#   --locked   under a virtual display, with no login collection: the first write asks the
#              prompter, which nobody answers;
#   --no-bus   no session bus and no display at all.
# TOLVANE_SECRET_SERVICE_MODE tells the command which of the three it runs in.
set -euo pipefail
mode=unlocked
case ${1:-} in
  --locked) mode=locked; shift ;;
  --no-bus) mode=no-bus; shift ;;
esac
(($#)) || { echo "usage: $0 [--locked|--no-bus] command [args…]" >&2; exit 2; }

if [[ -z ${TOLVANE_SECRET_SERVICE_INNER:-} ]]; then
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-secrets.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  export HOME=$tmp/home XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config
  export XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/runtime
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export TOLVANE_SECRET_SERVICE_MODE=$mode TOLVANE_SECRET_SERVICE_HOME=$tmp
  unset DBUS_SESSION_BUS_ADDRESS
  case $mode in
    no-bus)
      unset DISPLAY WAYLAND_DISPLAY
      status=0; "$@" || status=$?; exit $status ;;
    locked)
      status=0
      TOLVANE_SECRET_SERVICE_INNER=1 xvfb-run -a -s "-screen 0 640x480x24 -nolisten tcp" \
        dbus-run-session -- "$0" "--locked" "$@" || status=$?
      exit $status ;;
    *)
      unset DISPLAY WAYLAND_DISPLAY
      status=0
      TOLVANE_SECRET_SERVICE_INNER=1 dbus-run-session -- "$0" "$@" || status=$?
      exit $status ;;
  esac
fi

# Inside the session bus.
if [[ $mode == locked ]]; then
  # Empty standard input: no login collection is made, so the first write calls the prompter.
  gnome-keyring-daemon --start --components=secrets </dev/null >/dev/null
else
  # An empty line: the login collection is created with an empty password and left unlocked.
  printf '\n' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
fi
exec "$@"
