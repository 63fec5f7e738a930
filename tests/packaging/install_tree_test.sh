#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks what a desktop finds there: the
# desktop entry and the AppStream metainfo validate without a single remark, and the entry
# starts the installed program under the right name, icon and window class.
# Usage: install_tree_test.sh <build dir>
set -euo pipefail
BUILD=$1
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
PREFIX=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-install.XXXXXX")
trap 'rm -rf "$PREFIX"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
DESKTOP=$PREFIX/share/applications/io.brindlecot.tolvane.desktop
METAINFO=$PREFIX/share/metainfo/io.brindlecot.tolvane.metainfo.xml

# Clean means nothing at all to say, not even a hint.
if ! out=$(desktop-file-validate "$DESKTOP" 2>&1) || [[ -n $out ]]; then
  fail "desktop-file-validate: $out"
fi
if ! out=$(appstreamcli validate --no-net --pedantic "$METAINFO" 2>&1) ||
  grep -qE '^[EWIP]: ' <<<"$out"; then
  fail "appstreamcli validate: $out"
fi

# The program's identity, as the window and the package report it.
identity() { sed -n "s/.*k$1\[\] = \"\(.*\)\";/\1/p" "$ROOT/src/shell/identity.h"; }
description=$(identity Description)
[[ -n $description ]] || fail "no description in identity.h"

expected_keys=(
  "Type=Application"
  "Name=tolvane"
  "Comment=$description"
  "Exec=tolvane"
  "Icon=io.brindlecot.tolvane"
  "Terminal=false"
  "Categories=Development;Translation;"
  "StartupWMClass=io.brindlecot.tolvane"
)
for line in "${expected_keys[@]}"; do
  grep -qxF -- "$line" "$DESKTOP" || fail "desktop entry lacks '$line'"
done
[[ -x $PREFIX/bin/tolvane ]] || fail "bin/tolvane is missing or not executable"

# Each icon sits in the folder of its real size, so the theme scales none of them.
for size in 32 128 256; do
  icon=$PREFIX/share/icons/hicolor/${size}x${size}/apps/io.brindlecot.tolvane.png
  if [[ ! -f $icon ]]; then
    fail "icon $icon is missing"
  elif ! file "$icon" | grep -q "PNG image data, $size x $size,"; then
    fail "icon $icon: $(file -b "$icon")"
  fi
done

metainfo_values=(
  "<id>io.brindlecot.tolvane</id>"
  "<name>tolvane</name>"
  "<summary>$description</summary>"
  '<launchable type="desktop-id">io.brindlecot.tolvane.desktop</launchable>'
  '<release version="0.1.0" '
)
for value in "${metainfo_values[@]}"; do
  grep -qF -- "$value" "$METAINFO" || fail "metainfo lacks '$value'"
done

((failures == 0)) || exit 1
echo "install tree: valid"
