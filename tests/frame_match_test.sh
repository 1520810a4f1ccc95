#!/usr/bin/env bash
# frame_match_test.sh FRAME_MATCH: a screenshot with nothing lit, as the tests take before a
# window's first frame, is reported as no frame at once. Each is asked to search two billion
# frames, which would run far past the test's timeout, so a search started for it fails.
set -euo pipefail
frame_match=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# check WIDTH HEIGHT WHAT: a black WIDTH x HEIGHT screenshot gives status 1 and "not compared".
check() {
  printf 'P6\n%d %d\n255\n' "$1" "$2" >"$work/shot.ppm"
  head -c $(($1 * $2 * 3)) /dev/zero >>"$work/shot.ppm"
  local status=0 report
  report=$("$frame_match" "$work/shot.ppm" 2000000000) || status=$?
  if [ "$status" -ne 1 ] || ! grep -q '^frame not compared' <<<"$report"; then
    echo "FAIL: black $1x$2 ($3): expected status 1 and \"frame not compared\", got status $status: $(tr '\n' ' ' <<<"$report")" >&2
    failures=$((failures + 1))
  fi
}
check 1600 1300 "twice the page's size, bars above and below"
check 800 600 "the page's size"
check 1000 700 "a scale that is not whole"
[ "$failures" -eq 0 ] || exit 1
echo "PASS: nothing lit is no frame, at whole and other scales"
