#!/usr/bin/env bash
# package_test.sh CASE BUILD_DIR ATTRACTOR [BUILD_TYPE [SANITIZED]]
# Checks what is built for users: the hardened binary, the install tree, the .deb and what
# Debian's lintian says of it.
set -euo pipefail

case_name=$1
build=$2
binary=$3
build_type=${4:-}
sanitized=${5:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL [$case_name]: $*" >&2
  exit 1
}

check_install_tree() {
  local root=$1
  for f in bin/attractor share/applications/attractor.desktop share/icons/hicolor/scalable/apps/attractor.svg \
           share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/attractor.png; do
    [ -f "$root/$f" ] || fail "missing $f"
  done
  [ -x "$root/bin/attractor" ] || fail "bin/attractor is not executable"
  desktop-file-validate "$root/share/applications/attractor.desktop" || fail "desktop entry does not validate"
  grep -qx 'Exec=attractor' "$root/share/applications/attractor.desktop" || fail "desktop entry does not start attractor"
  for f in share/man/man1/attractor.1.gz share/doc/attractor/copyright share/doc/attractor/changelog.gz; do
    [ -f "$root/$f" ] || fail "missing $f"
  done
  grep -qx 'StartupWMClass=attractor' "$root/share/applications/attractor.desktop" ||
    fail "desktop entry does not name the window class the program sets"
  # man prints groff's complaints (bad requests, lines it cannot fit) on stderr.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/share/man/man1/attractor.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the manual page renders with warnings: $warnings"
  LC_ALL=C.UTF-8 man -l "$root/share/man/man1/attractor.1.gz" 2>/dev/null | grep -q 'EXIT STATUS' ||
    fail "the manual page does not render"
  for size in 16 32 48 64 128 256; do
    file "$root/share/icons/hicolor/${size}x${size}/apps/attractor.png" | grep -q "PNG image data, $size x $size" ||
      fail "the ${size}x${size} icon is not a ${size}x${size} PNG"
  done
}

case $case_name in
  hardening)
    headers=$(readelf -W -h -l -d "$binary")
    symbols=$(readelf -W --dyn-syms "$binary")
    grep -q 'Type:.*DYN' <<<"$headers" || fail "not position-independent (ELF type is not DYN)"
    grep -q 'FLAGS_1.*PIE' <<<"$headers" || fail "no PIE flag"
    grep -q 'GNU_RELRO' <<<"$headers" || fail "no RELRO segment"
    grep -qE '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' <<<"$headers" || fail "RELRO is partial: no BIND_NOW"
    grep -E 'GNU_STACK' <<<"$headers" | grep -q 'RW ' || fail "the stack is executable"
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector"
    # Debug builds cannot fortify (it needs optimisation), and with AddressSanitizer, which
    # checks those calls itself, glibc's checked variants are not used.
    if [ "$build_type" != Debug ] && [ "${sanitized:-0}" != 1 ]; then
      grep -E '__[a-z]+_chk@' <<<"$symbols" | grep -vq '__stack_chk_fail' || fail "no fortified libc calls"
    fi
    echo "PIE, full RELRO, stack protector, non-executable stack, fortified"
    ;;
  libraries)
    # Highway's library holds only what its debug assertions call: an optimised build has none,
    # and a program that loaded libhwy anyway would pay for it at every start.
    needed=$(readelf -W -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd ' ' -)
    if [ "$build_type" != Debug ] && [ "${sanitized:-0}" != 1 ] && grep -q 'libhwy' <<<"$needed"; then
      fail "an optimised build loads libhwy: $needed"
    fi
    echo "needs: $needed"
    ;;
  install)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    check_install_tree "$work/prefix"
    echo "install tree complete and valid"
    ;;
  deb)
    # As the README runs it: the package lands in the build directory, and the directory
    # cpack runs in stays as it was.
    mkdir "$work/cwd"
    rm -f "$build"/attractor_*.deb
    (cd "$work/cwd" && cpack --config "$build/CPackConfig.cmake" >/dev/null)
    left=$(ls -A "$work/cwd")
    [ -z "$left" ] || fail "cpack left files where it ran: $left"
    deb=$(ls "$build"/attractor_*.deb) || fail "no .deb in $build"
    depends=$(dpkg-deb -f "$deb" Depends)
    grep -q 'libsdl2-2.0-0' <<<"$depends" || fail "does not depend on the SDL2 runtime: $depends"
    dpkg-deb -x "$deb" "$work/root"
    check_install_tree "$work/root/usr"
    recommends=$(dpkg-deb -f "$deb" Recommends)
    grep -q 'libdecor-0-plugin-1-cairo' <<<"$recommends" || fail "does not recommend libdecor's plugin: $recommends"
    file "$work/root/usr/bin/attractor" | grep -q ', stripped' || fail "the packaged binary is not stripped"
    [ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 2 ] || fail "no extended description"
    echo "package depends on: $depends"
    ;;
  lintian)
    (cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null)
    deb=$(ls "$work"/out/attractor_*.deb)
    # Only information-level tags may remain (lintian's own warning about running as root
    # goes to stderr and is not a tag). Its own temporary files (it leaves some) stay in $work.
    mkdir "$work/tmp"
    report=$(TMPDIR="$work/tmp" lintian --display-info --pedantic --fail-on error,warning,pedantic "$deb" 2>/dev/null) ||
      fail "lintian: $report"
    echo "lintian: ${report:-no tags}"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "PASS [$case_name]"
