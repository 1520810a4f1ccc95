#!/usr/bin/env bash
# script_test_test.sh SOURCE_DIR
# script/test on a small fixture project whose tests fail, pass or skip for want of a tool as
# each case asks: every pass must run whatever an earlier one met, the end must name every
# failure of every pass, and the exit must be non-zero for a failure or a tool skip alone.
set -euo pipefail

source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fail() {
  echo "FAIL: $*" >&2
  status=1
}

# The fixture: script/test itself, a bootstrap that installs nothing, and a project whose tests
# are chosen per pass by FIXTURE_OPTIMISED, FIXTURE_SANITIZED and FIXTURE_DEBUG (pass, fail,
# skip or broken; the Debug pass passes where unset). Its tests are labelled unit, as the
# GoogleTest cases the Debug pass runs are.
mkdir -p "$work/tree/script" "$work/tree/tests"
cp "$source_dir/script/test" "$work/tree/script/test"
printf '#!/bin/sh\nexit 0\n' >"$work/tree/script/bootstrap"
chmod +x "$work/tree/script/bootstrap"
: >"$work/tree/tests/lsan.supp"
cat >"$work/tree/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(fixture NONE)
enable_testing()
option(ATTRACTOR_SANITIZE "" OFF)
if(ATTRACTOR_SANITIZE)
  set(pass sanitized)
  set(what $ENV{FIXTURE_SANITIZED})
elseif(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(pass debug)
  set(what $ENV{FIXTURE_DEBUG})
else()
  set(pass optimised)
  set(what $ENV{FIXTURE_OPTIMISED})
endif()
add_test(NAME ${pass}_passes COMMAND true)
if(what STREQUAL "fail")
  add_test(NAME ${pass}_fails COMMAND false)
elseif(what STREQUAL "skip")
  add_test(NAME ${pass}_wants_a_tool COMMAND sh -c "exit 77")
  set_tests_properties(${pass}_wants_a_tool PROPERTIES SKIP_RETURN_CODE 77)
elseif(what STREQUAL "broken")
  message(FATAL_ERROR "the ${pass} pass cannot configure")
endif()
get_property(tests DIRECTORY PROPERTY TESTS)
set_tests_properties(${tests} PROPERTIES LABELS unit)
CMAKE

# check OPTIMISED SANITIZED EXPECTED_STATUS PATTERN...: each PATTERN must be in the summary
# script/test prints at its end (its stderr), and the sanitized and Debug passes must have run.
# FIXTURE_DEBUG, where set, is the Debug pass's choice.
check() {
  local optimised=$1 sanitized=$2 expected=$3
  shift 3
  rm -rf "$work/tree/build" "$work/tree/build-sanitize" "$work/tree/build-debug"
  local got=0
  FIXTURE_OPTIMISED=$optimised FIXTURE_SANITIZED=$sanitized "$work/tree/script/test" \
    >"$work/out" 2>"$work/err" || got=$?
  local label="optimised $optimised, sanitized $sanitized, Debug ${FIXTURE_DEBUG:-pass}"
  if [ "$expected" = 0 ] && [ "$got" -ne 0 ]; then
    fail "$label: expected exit 0, got $got; stderr: $(tail -n 5 "$work/err")"
  elif [ "$expected" != 0 ] && [ "$got" -eq 0 ]; then
    fail "$label: expected a non-zero exit, got 0; stdout's end: $(tail -n 3 "$work/out")"
  fi
  grep -q 'sanitized_passes.*Passed' "$work/out" ||
    fail "$label: the sanitized pass did not run its tests; stdout's end: $(tail -n 5 "$work/out")"
  [ "${FIXTURE_DEBUG:-}" = broken ] || grep -q 'debug_passes.*Passed' "$work/out" ||
    fail "$label: the Debug pass did not run its tests; stdout's end: $(tail -n 5 "$work/out")"
  local pattern
  for pattern in "$@"; do
    grep -qE "$pattern" "$work/err" || fail "$label: expected /$pattern/ in the summary, got: $(tail -n 8 "$work/err")"
  done
  echo "$label: exit $got"
}

check pass pass 0
check fail fail 1 'FAILED \(2\)' 'optimised build:.*optimised_fails' 'Sanitizer build:.*sanitized_fails'
check broken fail 1 'FAILED \(2\)' 'optimised build: cmake could not configure' 'Sanitizer build:.*sanitized_fails'
check pass skip 1 'FAILED \(1\)' 'Sanitizer build: skipped for want of a tool.*sanitized_wants_a_tool'
check skip pass 1 'FAILED \(1\)' 'optimised build: skipped for want of a tool.*optimised_wants_a_tool'
FIXTURE_DEBUG=fail check pass pass 1 'FAILED \(1\)' 'Debug build:.*debug_fails'
FIXTURE_DEBUG=broken check fail pass 1 'FAILED \(2\)' 'optimised build:.*optimised_fails' 'Debug build: cmake could not configure'
exit $status
