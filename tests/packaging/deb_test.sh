#!/usr/bin/env bash
# Builds the Debian package from the existing build and checks it: exactly the expected files
# with their modes and owner, the package's identity, and a dependency line that holds git and
# the libraries the executable links, with gh only recommended.
# Usage: deb_test.sh <build dir>
set -euo pipefail
BUILD=$(cd "$1" && pwd)
OUT=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-deb.XXXXXX")
trap 'rm -rf "$OUT"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cpack --config "$BUILD/CPackConfig.cmake" -B "$OUT" >"$OUT/cpack.log" 2>&1 || {
  cat "$OUT/cpack.log" >&2
  exit 1
}
DEB=$OUT/tolvane_0.1.0_amd64.deb
[[ -f $DEB ]] || { echo "FAIL: no $DEB; cpack made: $(ls "$OUT")" >&2; exit 1; }

icons=./usr/share/icons/hicolor
expected_files=(
  "drwxr-xr-x root/root ./usr/"
  "drwxr-xr-x root/root ./usr/bin/"
  "-rwxr-xr-x root/root ./usr/bin/tolvane"
  "drwxr-xr-x root/root ./usr/lib/"
  "drwxr-xr-x root/root ./usr/lib/tolvane/"
  "drwxr-xr-x root/root ./usr/lib/tolvane/web-extensions/"
  # The page process's extension, where the executable looks for it: ../lib/tolvane/web-extensions.
  "-rw-r--r-- root/root ./usr/lib/tolvane/web-extensions/libtolvane_web_extension.so"
  "drwxr-xr-x root/root ./usr/share/"
  "drwxr-xr-x root/root ./usr/share/applications/"
  "-rw-r--r-- root/root ./usr/share/applications/io.brindlecot.tolvane.desktop"
  "drwxr-xr-x root/root ./usr/share/icons/"
  "drwxr-xr-x root/root $icons/"
  "drwxr-xr-x root/root $icons/128x128/"
  "drwxr-xr-x root/root $icons/128x128/apps/"
  "-rw-r--r-- root/root $icons/128x128/apps/io.brindlecot.tolvane.png"
  "drwxr-xr-x root/root $icons/256x256/"
  "drwxr-xr-x root/root $icons/256x256/apps/"
  "-rw-r--r-- root/root $icons/256x256/apps/io.brindlecot.tolvane.png"
  "drwxr-xr-x root/root $icons/32x32/"
  "drwxr-xr-x root/root $icons/32x32/apps/"
  "-rw-r--r-- root/root $icons/32x32/apps/io.brindlecot.tolvane.png"
  "drwxr-xr-x root/root ./usr/share/metainfo/"
  "-rw-r--r-- root/root ./usr/share/metainfo/io.brindlecot.tolvane.metainfo.xml"
)
# dpkg-deb -c: mode, owner, size, date, time, path.
actual=$(dpkg-deb -c "$DEB" | awk '{print $1, $2, $6}' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected_files[@]}" | LC_ALL=C sort)
if [[ $actual != "$wanted" ]]; then
  fail "package contents differ (- expected, + actual):"
  diff <(echo "$wanted") <(echo "$actual") >&2 || true
fi

field() { dpkg-deb -f "$DEB" "$1"; }
expected_fields=(
  "Package=tolvane"
  "Version=0.1.0"
  "Architecture=amd64"
  "Recommends=gh, fonts-noto-cjk"
)
for pair in "${expected_fields[@]}"; do
  [[ $(field "${pair%%=*}") == "${pair#*=}" ]] || fail "${pair%%=*} is '$(field "${pair%%=*}")', not '${pair#*=}'"
done
[[ $(field Description) == "A desktop editor for translation files kept in GitHub repositories"* ]] ||
  fail "Description starts '$(field Description | head -n1)'"

# Depends: one name per entry, version constraints dropped.
depends=$(field Depends | tr ',' '\n' | sed 's/(.*)//; s/ //g')
required=(git libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libjavascriptcoregtk-4.1-0 libsoup-3.0-0 libsecret-1-0 libcurl4 libssl3 libbrotli1)
for name in "${required[@]}"; do
  grep -qx -- "$name" <<<"$depends" || fail "Depends lacks $name: $(field Depends)"
done
grep -qx gh <<<"$depends" && fail "gh must be recommended, not required: $(field Depends)"

# The installed program is stripped and still an executable of this machine.
tree=$OUT/tree
dpkg-deb -x "$DEB" "$tree"
file "$tree/usr/bin/tolvane" | grep -q "ELF 64-bit LSB .*executable.*, stripped" ||
  fail "bin/tolvane: $(file -b "$tree/usr/bin/tolvane")"

file "$tree/usr/lib/tolvane/web-extensions/libtolvane_web_extension.so" | grep -q "ELF 64-bit LSB shared object.*, stripped" ||
  fail "the web extension: $(file -b "$tree/usr/lib/tolvane/web-extensions/libtolvane_web_extension.so")"

((failures == 0)) || exit 1
echo "package: $(field Depends)"
