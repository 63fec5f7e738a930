#!/usr/bin/env bash
# A clean clone builds with Debian 12's own Node.js 18 first on PATH: scripts/build.sh brings a
# supported Node.js of the project's own into .tools/node and builds the interface with it, and
# the system's Node stays as it was.
# Debian's nodejs and libnode108, with the node-* packages (and any library) they need that the
# machine lacks, are downloaded with apt-get, unpacked with dpkg -x, and laid over /usr/bin,
# /usr/share and /usr/lib/<triplet> in a private mount namespace, as if Debian's nodejs were the
# one installed. Needs root (unshare, mount) and Debian's and npm's registries; exits 77 (skipped)
# when not root.
# Usage: tests/setup/debian_node18_test.sh <source checkout> [build.sh target…]  (none: everything)
set -euo pipefail
SRC=$(cd "${1:?usage: $0 <source checkout> [target…]}" && pwd)
shift
if ((EUID != 0)); then
  echo "setup test: needs root for unshare and mount; skipped"
  exit 77
fi

TMP=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-node18.XXXXXX")
# KEEP_TMP=1 keeps the folder (the clone, the build logs) for a look afterwards.
[[ -n ${KEEP_TMP:-} ]] || trap 'rm -rf "$TMP"' EXIT
# apt-get download writes as its own unprivileged user.
chmod 755 "$TMP"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

# The Debian packages of the set-up are installed outside: inside, /usr is read-only.
eval "$(sed -n '/^PACKAGES=(/,/^)/p' "$SRC/scripts/deps.sh")"
missing=()
for p in "${PACKAGES[@]}"; do installed "$p" || missing+=("$p"); done
((${#missing[@]} == 0)) || fail "Debian packages missing: ${missing[*]}; run ./scripts/deps.sh first"

# Debian's own nodejs (not a newer one from another source that may be installed).
debian_version() { apt-cache madison nodejs | awk -F'|' '$2 ~ /dfsg/ { gsub(/ /, "", $2); print $2; exit }'; }
version=$(debian_version)
if [[ -z $version ]]; then
  apt-get update -qq
  version=$(debian_version)
fi
[[ $version == 18.* ]] || fail "Debian's nodejs 18 is not to be had (found '${version}')"

# The packages to unpack: nodejs and libnode108 of that version, every node-* package they need,
# and any other dependency the machine does not have.
queue=("nodejs=$version" "libnode108=$version")
declare -A seen=()
wanted=()
while ((${#queue[@]})); do
  item=${queue[0]}
  queue=("${queue[@]:1}")
  name=${item%%=*}
  [[ -n ${seen[$name]:-} ]] && continue
  seen[$name]=1
  wanted+=("$item")
  while read -r dep; do
    [[ -z $dep || -n ${seen[$dep]:-} ]] && continue
    if [[ $dep == node-* ]] || ! installed "$dep"; then queue+=("$dep"); fi
  done < <(apt-cache depends --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces --no-enhances "$item" |
    awk '$1 == "Depends:" && $2 !~ /^</ { print $2 }')
done
mkdir -m 755 "$TMP/debs" "$TMP/root"
(cd "$TMP/debs" && apt-get download -qq -o APT::Sandbox::User=root "${wanted[@]}")
for deb in "$TMP"/debs/*.deb; do dpkg -x "$deb" "$TMP/root"; done
echo "setup test: unpacked ${wanted[*]}"

system_node_before=$(command -v node >/dev/null && node --version || echo none)
git clone -q "$SRC" "$TMP/clone"

# Inside: Debian's files over the system's, then the README's build from the clean clone.
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
cat >"$TMP/inside.sh" <<EOF
set -euo pipefail
for dir in /usr/bin /usr/share /usr/lib/$triplet; do
  [[ -d $TMP/root\$dir ]] || continue
  mount -t overlay overlay -o "lowerdir=$TMP/root\$dir:\$dir" "\$dir"
done
hash -r
echo "setup test: node first on PATH: \$(command -v node) \$(node --version)"
[[ \$(node --version) == v18.* ]] || { echo "FAIL: Debian's node 18 is not first on PATH" >&2; exit 1; }
cd "$TMP/clone"
./scripts/build.sh $* 2>&1 | tee "$TMP/build-1.log"
./scripts/build.sh $* 2>&1 | tee "$TMP/build-2.log"
echo "node_after=\$(node --version)" >"$TMP/inside.result"
EOF
unshare -m --propagation private bash "$TMP/inside.sh"

node_after=$(sed -n 's/^node_after=//p' "$TMP/inside.result" 2>/dev/null || true)
grep -q "^node: fetching Node.js" "$TMP/build-1.log" || fail "the first build did not fetch a Node.js of the project's own"
! grep -q "^node: fetching" "$TMP/build-2.log" || fail "the second build fetched Node.js again"
[[ -f $TMP/clone/ui/dist/index.html ]] || fail "the interface was not built"
source "$SRC/scripts/node.sh"
[[ $("$TMP/clone/.tools/node/bin/node" --version) == "v$TOOLS_NODE_VERSION" ]] || fail "no Node.js $TOOLS_NODE_VERSION in .tools/node"
[[ $("$TMP/clone/.tools/node/bin/npm" --version) == "$TOOLS_NPM_VERSION" ]] || fail "no npm $TOOLS_NPM_VERSION in .tools/node"
[[ $(cd "$TMP/clone" && git status --porcelain) == "" ]] || fail "the build left files that git does not ignore"
[[ $(command -v node >/dev/null && node --version || echo none) == "$system_node_before" ]] || fail "the system's Node.js changed"
echo "setup test: passed (inside: Debian's node $node_after first on PATH; built with .tools/node $TOOLS_NODE_VERSION)"
