#!/usr/bin/env bash
# build_flags_test.sh SOURCE_DIR CXX
# A build whose float maths is not plain IEEE must stop with a message naming the flag; a
# plain build of the same file must compile (so the refusals are not from something else).
set -euo pipefail
src=$1
cxx=$2
compile() { "$cxx" -std=c++20 -fsyntax-only -I"$src" "$@" "$src/field/motion_step.cpp" 2>&1; }

out=$(compile -O2) || { echo "FAIL: a plain build does not compile: $out" >&2; exit 1; }
status=0
for flags in "-ffast-math" "-Ofast" "-O2 -mfpmath=387"; do
  # shellcheck disable=SC2086
  if out=$(compile $flags); then
    echo "FAIL: $flags compiled" >&2
    status=1
  elif ! grep -qE "must be exact|not supported" <<<"$out"; then  # clang refuses x87 maths itself
    echo "FAIL: $flags failed for another reason: $out" >&2
    status=1
  else
    echo "$flags: refused ($(grep -m1 -o 'build with.*' <<<"$out"))"
  fi
done
exit $status
