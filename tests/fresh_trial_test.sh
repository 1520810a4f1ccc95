#!/usr/bin/env bash
# fresh_trial_test.sh SOURCE_DIR
# script/fresh-trial's safety, without making a root: what it is given as TRIAL_ROOT that is
# not a folder it refuses in one line, before anything is installed, made or removed; started
# from its own folder (./fresh-trial) it still runs itself in its mount namespace; and it
# removes the folder it made for the root, never the folder it was given or what is in it.
# The last two need root (the namespace), and stop at a debootstrap that fails at once.
set -euo pipefail

source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fail() {
  echo "FAIL: $*" >&2
  status=1
}

# A checkout of the scripts alone, so that whatever the trial writes (its log) shows here.
checkout=$work/checkout
mkdir -p "$checkout"
cp -r "$source_dir/script" "$checkout/script"

# A debootstrap that notes where it was asked to make the root, puts a file there, and fails:
# on the PATH of every case, so that a trial that went on where it should stop makes no root.
mkdir -p "$work/bin"
cat >"$work/bin/debootstrap" <<'STUB'
#!/bin/sh
echo "$@" >"$STUB_RECORD"
mkdir -p "$3" && touch "$3/half-made"
exit 1
STUB
chmod +x "$work/bin/debootstrap"

# What TRIAL_ROOT names, made in $work/given: each must be refused and left as it was.
mkdir -p "$work/given"
printf 'keep me\n' >"$work/given/file"
ln -s file "$work/given/link-to-file"
mkfifo "$work/given/fifo"  # stands for a device: something rm -rf would take away
ln -s missing "$work/given/dangling-link"
describe() { stat -c '%F %s' "$1" 2>/dev/null || echo "nothing"; }

# refused NAME: TRIAL_ROOT=$work/given/NAME must exit 1 with one line naming it, the thing as it was.
refused() {
  local name=$1 given=$work/given/$1 before got=0
  rm -f "$work/record"
  before=$(describe "$given"; [ -f "$given" ] && cat "$given" || true)
  TRIAL_ROOT=$given STUB_RECORD=$work/record PATH="$work/bin:$PATH" "$checkout/script/fresh-trial" --suite bookworm >"$work/out" 2>"$work/err" </dev/null || got=$?
  local after
  after=$(describe "$given"; [ -f "$given" ] && cat "$given" || true)
  [ "$got" -eq 1 ] || fail "TRIAL_ROOT=$name: expected exit 1, got $got"
  [ "$(wc -l <"$work/err")" -eq 1 ] && grep -q "TRIAL_ROOT=.*$name" "$work/err" ||
    fail "TRIAL_ROOT=$name: expected one line naming it on stderr, got: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "TRIAL_ROOT=$name: expected nothing on stdout, got: $(cat "$work/out")"
  [ "$before" = "$after" ] || fail "TRIAL_ROOT=$name: was '$before', is now '$after'"
  [ ! -e "$checkout/build-log" ] && [ ! -e "$work/record" ] ||
    fail "TRIAL_ROOT=$name: the trial went on: $(ls "$checkout/build-log" 2>/dev/null) $(cat "$work/record" 2>/dev/null)"
  echo "TRIAL_ROOT=$name: exit $got, $(cat "$work/err")"
}
for name in file link-to-file fifo missing dangling-link; do
  refused "$name"
done
[ "$(ls "$work/given" | sort | paste -sd ' ')" = "dangling-link fifo file link-to-file" ] ||
  fail "the folder of refused names now holds: $(ls "$work/given")"

got=0
"$checkout/script/fresh-trial" --suite jessie >/dev/null 2>"$work/err" || got=$?
[ "$got" -eq 2 ] && grep -q usage "$work/err" || fail "--suite jessie: expected usage and exit 2, got $got: $(cat "$work/err")"

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the namespace and removal cases need root, and were not run"
  exit $status
fi
# Inside a chroot (script/test in a trial's own root) / is no mount point, so there is no
# private mount namespace to be had, and the trial cannot start there at all.
if ! unshare --mount --propagation private true 2>/dev/null; then
  echo "no private mount namespace here (a chroot?): the namespace and removal cases were not run"
  exit $status
fi

# started KEEP: from script/ as ./fresh-trial, into a folder holding someone's file.
started() {
  local keep=$1 given=$work/parent${1:+-kept} got=0
  rm -f "$work/record"
  mkdir -p "$given"
  printf 'not the trial'"'"'s\n' >"$given/bystander"
  (cd "$checkout/script" && KEEP=$keep TRIAL_ROOT=$given STUB_RECORD=$work/record PATH="$work/bin:$PATH" \
     ./fresh-trial --suite bookworm) >"$work/out" 2>"$work/err" </dev/null || got=$?
  local label="./fresh-trial from script/${keep:+, KEEP=$keep}"
  [ "$got" -eq 1 ] && grep -q 'FAILED: debootstrap' "$work/err" ||
    fail "$label: expected the failed debootstrap and exit 1, got $got: $(cat "$work/out" "$work/err")"
  local target
  target=$(cut -d' ' -f3 "$work/record" 2>/dev/null || true)
  case $target in
    "$given"/attractor-trial-bookworm.*/root) ;;
    *) fail "$label: expected debootstrap asked for a root in a new folder of $given, got '$target'" ;;
  esac
  [ "$(cat "$given/bystander" 2>/dev/null)" = "not the trial's" ] || fail "$label: the file beside the trial's folder is gone"
  if [ -n "$keep" ]; then
    [ -e "$target/half-made" ] || fail "$label: expected the root kept, $target is gone"
  else
    [ -z "$target" ] || [ ! -e "$(dirname "$target")" ] || fail "$label: expected the trial's folder removed, $(dirname "$target") is there"
    [ "$(ls -A "$given")" = bystander ] || fail "$label: expected the given folder as it was, it holds: $(ls -A "$given")"
  fi
  echo "$label: debootstrap asked for $target; exit $got"
}
started ""
started 1
exit $status
