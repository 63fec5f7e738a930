#!/usr/bin/env bash
# The layering check on small trees: each case builds a tree, runs the check and compares its
# exit status and its message with what the case expects.
# Usage: check_layering_test.sh <cmake> <check_layering.cmake>
set -u
cmake_bin=$1
script=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# run_case <label> <layers> <expected status: pass|fail> <expected text or ""> <file=include>...
run_case() {
  local label=$1 layers=$2 expect=$3 text=$4
  shift 4
  local root=$work/$label
  mkdir -p "$root"
  for spec in "$@"; do
    local file=${spec%%=*} include=${spec#*=}
    mkdir -p "$root/$(dirname "$file")"
    printf '#include "%s"\n' "$include" >>"$root/$file"
  done
  local out status
  out=$("$cmake_bin" "-DLAYERS=$layers" "-DSOURCE_ROOT=$root" -P "$script" 2>&1)
  status=$?
  if [[ $expect == pass && $status -ne 0 ]] || [[ $expect == fail && $status -eq 0 ]]; then
    echo "FAIL $label: expected $expect, status $status"
    echo "$out"
    failures=$((failures + 1))
  elif [[ -n $text && $out != *"$text"* ]]; then
    echo "FAIL $label: the message lacks: $text"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok   $label"
  fi
}

run_case sound "low=|mid=low|top=mid" pass "" \
  mid/a.h=low/b.h top/c.cc=mid/a.h top/c.cc=top/d.h low/b.h=vector/no_layer.h
run_case below_through_a_layer "low=|mid=low|top=mid" pass "" top/c.cc=low/b.h
run_case include_up "low=|mid=low|top=mid" fail \
  "low/b.cc includes top/c.h, but layer low does not depend on top" low/b.cc=top/c.h
run_case include_sideways "low=|left=low|right=low" fail \
  "left/a.h includes right/b.h, but layer left does not depend on right" left/a.h=right/b.h
run_case tests_may_reach_any_layer "low=|top=low" pass "" low/b_test.cc=top/c.h
run_case declared_cycle "low=top|mid=low|top=mid" fail \
  "cycle: low -> top -> mid -> low" low/b.h=low/c.h
run_case self_cycle "low=low" fail "cycle: low -> low" low/b.h=low/c.h
run_case unknown_layer "low=|top=low,nowhere" fail \
  "layer top depends on nowhere, which is not a layer" top/a.h=low/b.h

if ((failures > 0)); then
  echo "$failures case(s) failed"
  exit 1
fi
