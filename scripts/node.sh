# shellcheck shell=bash
# Sourced by the scripts: the Node.js that the interface's toolchain needs.
# The range comes from ui/package.json's "engines". When the Node first on PATH (with its npm) fits
# it, that one is used; otherwise the project's own copy in .tools/node, which deps.sh fetches from
# the npm registry (the packages node-linux-<arch> and npm, checked against the integrity pinned
# below). The system's Node is never changed.

TOLVANE_ROOT=${TOLVANE_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
TOOLS_NODE_DIR=$TOLVANE_ROOT/.tools/node

# The project's own Node and npm, with their npm registry integrity (sha512, as `npm view … dist.integrity`).
TOOLS_NODE_VERSION=22.24.0
TOOLS_NPM_VERSION=10.9.11
declare -A TOOLS_NODE_INTEGRITY=(
  [x64]=sha512-vZYPlB3Ivt4JXaj4/JyQy3FOgL8BrEwEoNMhjDA5NgzfkuuoYq3alI41jqdAMjOXbTp1Uc4mLtkU4YJFeVkKIw==
  [arm64]=sha512-+QnrFxw9BR1/ucZqYz0vDhgTJ3twG6NC0w3zzOVRdeJvSGgE09t+FWRzTz2IRL2eNUkYx22WFoA28DKqe9mLHg==
)
TOOLS_NPM_INTEGRITY=sha512-PakPh1DVnNuaxWehZ9dDQcvBAmpJq7knHiDWKGSxT58V11cDVCZzLh2N+pjMUaT2aKbjzfpbgtc8MXMegN7IjA==

# The "engines" range of ui/package.json, such as "^20.19.0 || >=22.12.0".
node_range() {
  sed -n '/"engines"/,/}/s/.*"node": *"\([^"]*\)".*/\1/p' "$TOLVANE_ROOT/ui/package.json" | head -n1
}

# -1, 0 or 1 as version $1 is below, equal to or above $2 (major.minor.patch, numbers only).
version_compare() {
  local -a a b
  IFS=. read -r -a a <<<"${1%%[-+]*}"
  IFS=. read -r -a b <<<"${2%%[-+]*}"
  local i
  for i in 0 1 2; do
    local x=$((10#${a[i]:-0})) y=$((10#${b[i]:-0}))
    if ((x < y)); then echo -1; return; fi
    if ((x > y)); then echo 1; return; fi
  done
  echo 0
}

# Whether version $1 (a leading "v" allowed) is inside range $2: alternatives joined by "||", each
# a list of comparators (^, ~, >=, >, <=, <, = or a bare version) that all must hold.
version_satisfies() {
  local version=${1#v} alternative comparator
  [[ $version =~ ^[0-9]+(\.[0-9]+){0,2} ]] || return 1
  while IFS= read -r alternative; do
    local ok=1 any=0
    for comparator in $alternative; do
      any=1
      local op=${comparator%%[0-9]*} want=${comparator#"${comparator%%[0-9]*}"}
      local cmp
      cmp=$(version_compare "$version" "$want")
      local -a v w
      IFS=. read -r -a v <<<"$version"
      IFS=. read -r -a w <<<"$want"
      case $op in
        "^") { ((cmp >= 0)) && ((10#${v[0]} == 10#${w[0]})); } || ok=0 ;;
        "~") { ((cmp >= 0)) && ((10#${v[0]} == 10#${w[0]})) && ((10#${v[1]:-0} == 10#${w[1]:-0})); } || ok=0 ;;
        ">=") ((cmp >= 0)) || ok=0 ;;
        ">") ((cmp > 0)) || ok=0 ;;
        "<=") ((cmp <= 0)) || ok=0 ;;
        "<") ((cmp < 0)) || ok=0 ;;
        "=" | "") ((cmp == 0)) || ok=0 ;;
        *) ok=0 ;;
      esac
    done
    if ((any && ok)); then return 0; fi
  done <<<"${2//||/$'\n'}"
  return 1
}

# Whether the project's own copy is there, complete and of the pinned versions.
tools_node_ready() {
  [[ -x $TOOLS_NODE_DIR/bin/node && -f $TOOLS_NODE_DIR/.complete &&
    $(<"$TOOLS_NODE_DIR/.complete") == "node@$TOOLS_NODE_VERSION npm@$TOOLS_NPM_VERSION" ]]
}

# The folder to put first on PATH: empty when the Node first on PATH (with an npm) fits the range,
# the project's own otherwise. Fails when neither is there.
supported_node_dir() {
  local range version
  range=$(node_range)
  if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
    version=$(node --version 2>/dev/null || true)
    if version_satisfies "$version" "$range"; then
      echo ""
      return 0
    fi
  fi
  if tools_node_ready && version_satisfies "$TOOLS_NODE_VERSION" "$range"; then
    echo "$TOOLS_NODE_DIR/bin"
    return 0
  fi
  return 1
}

# Puts a supported Node first on PATH for this script and what it starts.
use_supported_node() {
  local dir
  if ! dir=$(supported_node_dir); then
    echo "node: the interface needs Node.js $(node_range), and $(command -v node >/dev/null 2>&1 && node --version 2>/dev/null || echo none) is first on PATH; run ./scripts/deps.sh" >&2
    return 1
  fi
  if [[ -n $dir && :$PATH: != *:$dir:* ]]; then export PATH=$dir:$PATH; fi
  return 0
}

# Downloads one npm registry package's tarball to $3 and checks it against integrity $2.
fetch_verified() {
  local url=$1 integrity=$2 out=$3
  curl -fsSL --retry 3 -o "$out" "$url"
  local want got
  want=$(base64 -d <<<"${integrity#sha512-}" | od -An -v -tx1 | tr -d ' \n')
  got=$(sha512sum "$out" | cut -d' ' -f1)
  if [[ $want != "$got" ]]; then
    echo "node: $url does not match its pinned integrity $integrity" >&2
    rm -f "$out"
    return 1
  fi
}

# Fetches the pinned Node and npm from the npm registry into .tools/node.
fetch_tools_node() {
  local arch
  case $(uname -m) in
    x86_64) arch=x64 ;;
    aarch64 | arm64) arch=arm64 ;;
    *)
      echo "node: no Node.js of the project's own for $(uname -m); install Node.js $(node_range) yourself" >&2
      return 1
      ;;
  esac
  local registry=${npm_config_registry:-https://registry.npmjs.org/}
  registry=${registry%/}
  # What an interrupted fetch left goes first.
  mkdir -p "$TOLVANE_ROOT/.tools"
  rm -rf "$TOLVANE_ROOT"/.tools/.fetch.*
  local work
  work=$(mktemp -d "$TOLVANE_ROOT/.tools/.fetch.XXXXXX")
  echo "node: fetching Node.js $TOOLS_NODE_VERSION and npm $TOOLS_NPM_VERSION into .tools/node (the system's $(command -v node >/dev/null 2>&1 && node --version 2>/dev/null || echo "Node.js: none") is outside $(node_range))"
  fetch_verified "$registry/node-linux-$arch/-/node-linux-$arch-$TOOLS_NODE_VERSION.tgz" "${TOOLS_NODE_INTEGRITY[$arch]}" "$work/node.tgz"
  fetch_verified "$registry/npm/-/npm-$TOOLS_NPM_VERSION.tgz" "$TOOLS_NPM_INTEGRITY" "$work/npm.tgz"
  mkdir -p "$work/node" "$work/npm" "$work/out/bin" "$work/out/lib/node_modules"
  tar -xzf "$work/node.tgz" -C "$work/node"
  tar -xzf "$work/npm.tgz" -C "$work/npm"
  mv "$work/node/package/bin/node" "$work/out/bin/node"
  mv "$work/npm/package" "$work/out/lib/node_modules/npm"
  ln -s ../lib/node_modules/npm/bin/npm-cli.js "$work/out/bin/npm"
  ln -s ../lib/node_modules/npm/bin/npx-cli.js "$work/out/bin/npx"
  if [[ $("$work/out/bin/node" --version) != "v$TOOLS_NODE_VERSION" ]]; then
    echo "node: the fetched Node.js does not run here" >&2
    return 1
  fi
  echo "node@$TOOLS_NODE_VERSION npm@$TOOLS_NPM_VERSION" >"$work/out/.complete"
  rm -rf "$TOOLS_NODE_DIR"
  mv "$work/out" "$TOOLS_NODE_DIR"
  rm -rf "$work"
}
