#!/usr/bin/env bash
# bootstrap_test.sh SOURCE_DIR
# script/bootstrap against stand-ins for apt and dpkg that know a chosen set of package names:
# a package Debian renamed is asked for by the name the release has (Debian 12 only the old,
# unstable only the new, 13 both), and is not asked for again where either name is installed.
# Everything else counts as installed, so the one package in question is all apt is asked for.
set -euo pipefail

source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fail() {
  echo "FAIL: $*" >&2
  status=1
}

# The fixture: script/bootstrap in a tree of its own (it writes its log beside itself), the
# web test's modules already there, and stand-ins first on PATH.
mkdir -p "$work/tree/script" "$work/tree/tests/web/node_modules/puppeteer-core" \
  "$work/tree/tests/web/node_modules/selenium-webdriver" "$work/bin"
cp "$source_dir/script/bootstrap" "$work/tree/script/bootstrap"
# apt knows the names in APT_KNOWS; dpkg has those in DPKG_HAS, and every other package but
# WebKit's WebDriver under either name.
cat >"$work/bin/apt-cache" <<'STUB'
#!/bin/sh
[ "$1" = madison ] || exit 1
for known in $APT_KNOWS; do [ "$known" = "$2" ] && echo "$2 | 1.0 | http://mirror stable/main amd64 Packages"; done
exit 0
STUB
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for name; do :; done
case $name in
  webkitgtk-webdriver | webkit2gtk-driver)
    for had in $DPKG_HAS; do [ "$had" = "$name" ] && { printf 'install ok installed'; exit 0; }; done
    exit 1 ;;
esac
printf 'install ok installed'
STUB
# apt-get notes what it was asked to install; -s and --print-uris print no plan.
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "$*" >>"$APT_ASKED"
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/node"
cp "$work/bin/node" "$work/bin/npm"
chmod +x "$work/bin/"*

# check LABEL APT_KNOWS DPKG_HAS EXPECTED: EXPECTED is the name --list prints and apt-get is
# asked to install, or "nothing" where nothing may be installed.
check() {
  local label=$1 knows=$2 has=$3 expected=$4 listed asked
  export APT_KNOWS=$knows DPKG_HAS=$has APT_ASKED="$work/asked-$label"
  : >"$APT_ASKED"
  listed=$(PATH="$work/bin:$PATH" "$work/tree/script/bootstrap" --list test | grep -E 'webkit' | paste -sd ' ' -)
  PATH="$work/bin:$PATH" "$work/tree/script/bootstrap" test >"$work/out" 2>&1 ||
    { fail "$label: bootstrap failed: $(cat "$work/out")"; return; }
  asked=$(sed -n 's/.* install -y //p' "$APT_ASKED")
  [ -n "$asked" ] || asked=nothing
  if [ "$expected" = nothing ]; then
    [ "$asked" = nothing ] || fail "$label (apt knows '$knows', dpkg has '$has'): expected nothing installed, got '$asked'"
  else
    [ "$listed" = "$expected" ] || fail "$label (apt knows '$knows'): --list expected '$expected', got '$listed'"
    [ "$asked" = "$expected" ] || fail "$label (apt knows '$knows'): expected apt-get install -y '$expected', got '$asked'"
  fi
  echo "$label: listed '$listed', installed: $asked"
}

check old_name_only webkit2gtk-driver "" webkit2gtk-driver
check new_name_only webkitgtk-webdriver "" webkitgtk-webdriver
check both_names "webkitgtk-webdriver webkit2gtk-driver" "" webkitgtk-webdriver
check old_name_installed "webkitgtk-webdriver webkit2gtk-driver" webkit2gtk-driver nothing
check new_name_installed webkitgtk-webdriver webkitgtk-webdriver nothing

[ "$status" -eq 0 ] && echo PASS
exit "$status"
