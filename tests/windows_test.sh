#!/usr/bin/env bash
# windows_test.sh CASE SOURCE_DIR BUILD_DIR [FRAME_MATCH X11_CLOSE]
# The Windows build (script/windows, into BUILD_DIR) under Wine, on this machine's CPU:
#  - build: script/windows makes the zip (SDL2's Windows build kept in BUILD_DIR from the first
#    run on), which holds what it should; the program is a GUI program with its manifest and
#    version, and loads no DLL but SDL2.dll and Windows' own; a fresh Wine prefix for the rest;
#  - field_tests: the field's tests, every x86 step path this CPU has against the scalar step,
#    and the program name's from Windows' paths;
#  - the rest: the program from the zip (or forced_presenter.exe, the program's own run on a
#    chosen presenter) in a window under Wine in a private Xvfb, its frames checked against the
#    model by the native FRAME_MATCH, closed by a key or by X11_CLOSE as a window manager's
#    close button does, or failing with its one line in a message box.
# Skips (77) only where a tool is missing; script/bootstrap windows installs them all.
set -euo pipefail

case_name=$1
source_dir=$2
build_dir=$3
frame_match=${4:-}
x11_close=${5:-}
program=$build_dir/program
export WINEPREFIX=$build_dir/wine-prefix
export WINEDEBUG=-all

tools=(x86_64-w64-mingw32-g++-posix wine wineboot wineserver x86_64-w64-mingw32-objdump dpkg-source rsvg-convert)
[ "$case_name" = build ] || [ "$case_name" = field_tests ] || tools+=(Xvfb xdotool xwd convert xdpyinfo)
for tool in "${tools[@]}"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (script/bootstrap windows installs it)"
    exit 77
  fi
done
if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
  echo "SKIP: GoogleTest's sources are not installed (script/bootstrap windows installs googletest)"
  exit 77
fi

# script/windows installs what is missing through script/bootstrap: a test must find it all there.
if [ "$case_name" = build ]; then
  for package in $("$source_dir/script/bootstrap" --list windows); do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
      echo "SKIP: $package is not installed (script/bootstrap windows installs it)"
      exit 77
    fi
  done
fi

work=$(mktemp -d)
. "$source_dir/script/xvfb.sh"
dpi_set=0
cleanup() {
  stop_xvfb
  # The prefix is the other cases' too: back to Wine's default 96 dpi.
  [ "$dpi_set" = 0 ] || wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || true
  # The Wine prefix's own server, which the program's run started: no other prefix's.
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL [windows.$case_name]: $*" >&2
  [ -s "$work/app.err" ] && sed 's/^/  app stderr: /' "$work/app.err" >&2
  exit 1
}

zip_of() {
  ls "$program"/attractor-*-windows-x86_64.zip 2>/dev/null | head -n1
}

# The files the zip must hold, in its one folder.
zip_files="LICENSE.txt README.txt SDL2-LICENSE.txt SDL2.dll attractor.exe"
# Windows' own libraries the program and SDL2.dll may load (upper case); no mingw runtime.
windows_dlls=" ADVAPI32.DLL DWMAPI.DLL DXGI.DLL GDI32.DLL IMM32.DLL KERNEL32.DLL MSVCRT.DLL OLE32.DLL "
windows_dlls+="OLEAUT32.DLL SETUPAPI.DLL SHELL32.DLL USER32.DLL VERSION.DLL WINMM.DLL "

dlls_of() {
  x86_64-w64-mingw32-objdump -p "$1" | awk '/DLL Name:/ {print toupper($3)}'
}

# Wine and the program need the fixture's build and prefix.
need_build() {
  [ -n "$(zip_of)" ] && [ -f "$WINEPREFIX/system.reg" ] || fail "no Windows build or Wine prefix: windows.build makes them"
}

# The zip unpacked as a user would, into the scratch folder; sets exe.
unpack() {
  python3 -m zipfile -e "$(zip_of)" "$work/unpacked"
  exe=$(ls "$work"/unpacked/*/attractor.exe)
}

frame_seconds=20
search_frames=3000
# await_exact_frame WHAT [CHECK]: screenshots of the window until frame_match finds an exact
# frame later than the last one found (its state file, unless after is emptied) and CHECK
# holds, for $frame_seconds.
after=(--after "$work/field.state")
await_exact_frame() {
  local what=$1 check=${2:-true} deadline=$((SECONDS + frame_seconds)) taken
  report="no screenshot"
  while :; do
    kill -0 "$app_pid" 2>/dev/null || fail "$what: the program ended"
    taken=$SECONDS
    if xwd -id "$window" -silent 2>/dev/null | convert xwd:- "ppm:$work/shot.ppm" 2>/dev/null &&
       report=$("$frame_match" "${after[@]}" "$work/shot.ppm" "$search_frames") && eval "$check"; then
      return 0
    fi
    [ "$taken" -lt "$deadline" ] || fail "$what (for ${frame_seconds}s): $(tr '\n' ' ' <<<"$report")"
    sleep 0.05
  done
}
report_frame() {
  awk '$1 == "frame" && $2 ~ /^[0-9]+$/ {print $2; found = 1} END {if (!found) print -1}' <<<"$report"
}

# Waits up to $1 seconds for the program to end; sets status.
wait_exit() {
  for _ in $(seq $(($1 * 20))); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      status=0
      wait "$app_pid" || status=$?
      app_pid=
      return 0
    fi
    sleep 0.05
  done
  fail "the program did not end within $1 s"
}

# Starts COMMAND... under Wine in a new Xvfb and waits for two exact frames, the second later
# than the first.
start_under_wine() {
  start_xvfb || fail "no X server"
  # Wine's first start in a prefix takes seconds, more on a loaded machine.
  startup_seconds=60 start_attractor wine "$@" || fail "could not start $*"
  await_exact_frame "the window shows no exact frame"
  first=$(report_frame)
  await_exact_frame "no later exact frame than $first" '[ "$(report_frame)" -gt '"$first"' ]'
  echo "frames $first, then $(report_frame), exact; $(grep '^picture' <<<"$report")"
}

case "$case_name" in
  build)
    "$source_dir/script/windows" "$build_dir" || fail "script/windows failed"
    zip=$(zip_of)
    [ -n "$zip" ] || fail "no zip in $program"
    listed=$(python3 -c 'import sys, zipfile; print(" ".join(sorted(n.split("/", 1)[1] for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))))' "$zip")
    [ "$listed" = "$zip_files" ] || fail "the zip holds $listed, expected $zip_files"
    folders=$(python3 -c 'import sys, zipfile; print(" ".join(sorted({n.split("/")[0] for n in zipfile.ZipFile(sys.argv[1]).namelist()})))' "$zip")
    [ "$folders" = "$(basename "$zip" .zip)" ] || fail "the zip's files are not all in its folder $(basename "$zip" .zip): $folders"
    unpack
    for binary in "$exe" "$(dirname "$exe")/SDL2.dll"; do
      for dll in $(dlls_of "$binary"); do
        [ "$dll" = SDL2.DLL ] && [ "$binary" = "$exe" ] && continue
        [[ $windows_dlls == *" $dll "* ]] || fail "$(basename "$binary") loads $dll, neither SDL2.dll nor one of Windows' own"
      done
    done
    # (Each read whole before it is searched: grep -q would leave its writer a closed pipe.)
    grep -qx SDL2.DLL <<<"$(dlls_of "$exe")" || fail "attractor.exe does not load SDL2.dll"
    grep -Eq '^Subsystem[[:space:]]+0+2[[:space:]]' <<<"$(x86_64-w64-mingw32-objdump -p "$exe")" ||
      fail "attractor.exe is no GUI program: it would open a console window"
    grep -aq '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness>' "$exe" ||
      fail "attractor.exe has no manifest with per-monitor DPI awareness v2"
    version=$(sed -n 's/^project(attractor VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
    grep -qx "$version" <<<"$(strings -el "$exe")" || fail "attractor.exe has no version resource of $version"
    # A prefix of the suite's own, made afresh: nothing of an earlier run's Wine carries over.
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot failed: $(tail -n 5 "$work/wineboot.log")"
    wineserver -w
    echo "$(basename "$zip"): $listed; loads $(dlls_of "$exe" | tr '\n' ' ')"
    ;;
  field_tests)
    need_build
    # The path the Windows build must choose here, from the CPU as the kernel reports it, as
    # the native tests ask it (Highway's x86 targets' features).
    flags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2) "
    has() { local f; for f in "$@"; do [[ $flags == *" $f "* ]] || return 1; done; }
    paths=()
    has ssse3 sse4_1 sse4_2 pclmulqdq aes && paths=(sse4)
    has ssse3 sse4_1 sse4_2 pclmulqdq aes avx avx2 bmi1 bmi2 fma f16c && paths+=(avx2)
    has ssse3 sse4_1 sse4_2 pclmulqdq aes avx avx2 bmi1 bmi2 fma f16c avx512f avx512cd avx512vl avx512dq avx512bw &&
      paths+=(avx3)
    expected=${paths[-1]:-scalar}
    # The soak is the native suite's; under Wine the same code runs at the same speed.
    status=0
    ATTRACTOR_EXPECTED_STEP_PATH=$expected timeout 600 wine "$program/tests/field_tests.exe" \
      --gtest_filter='-Soak.*' >"$work/field.out" 2>&1 || status=$?
    grep -E '^\[  (FAILED|PASSED) ' "$work/field.out" || true
    [ "$status" -eq 0 ] || { tail -n 40 "$work/field.out" >&2; fail "the field's tests failed under Wine (status $status)"; }
    # Every path this CPU has ran its side-by-side tests, none skipped.
    for path in "${paths[@]}"; do
      ran=$(grep -c "^\[       OK \] Paths/VectorPath\..*/$path " "$work/field.out" || true)
      [ "$ran" -ge 5 ] || fail "only $ran of the vector tests ran on the $path path under Wine"
      skipped=$(grep -c "^\[  SKIPPED \] Paths/VectorPath\..*/$path$" "$work/field.out" || true)
      [ "$skipped" -eq 0 ] || fail "$skipped of the vector tests skipped the $path path under Wine"
    done
    echo "the $expected path chosen; scalar${paths[*]:+ and ${paths[*]}} give the same bits under Wine"
    # The program's name from Windows' paths, with the same rules as on Linux.
    wine "$program/tests/program_name_tests.exe" >"$work/name.out" 2>&1 ||
      { cat "$work/name.out" >&2; fail "the program name's tests failed under Wine"; }
    grep -E '^\[  PASSED  \]' "$work/name.out"
    ;;
  frames_in_a_row_are_exact | keys_end_the_run | close_button_ends_the_run)
    need_build
    unpack
    start_under_wine "$exe"
    geometry=$(xwininfo -id "$window" | awk '/^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print w "x" h}')
    [ "$geometry" = 800x600 ] || fail "the window is $geometry, expected 800x600 on a 96 dpi screen"
    case "$case_name" in
      frames_in_a_row_are_exact)
        await_exact_frame "no later exact frame than $(report_frame)" '[ "$(report_frame)" -gt '"$(report_frame)"' ]'
        xdotool mousemove --window "$window" 400 300 key --clearmodifiers Escape
        ;;
      keys_end_the_run) xdotool mousemove --window "$window" 400 300 key --clearmodifiers q ;;
      close_button_ends_the_run) "$x11_close" "$window" ;;
    esac
    wait_exit 20
    [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
    [ ! -s "$work/app.err" ] || fail "the program wrote on stderr"
    echo "ended with status 0"
    ;;
  hidpi_shows_whole_pixels)
    need_build
    unpack
    # 200 %: the program is per-monitor DPI aware, so Windows scales nothing, and it opens at
    # twice the page's size in device pixels, each page pixel a square of 2 x 2.
    dpi_set=1
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null 2>&1 ||
      fail "cannot set Wine's dpi"
    wineserver -w
    xvfb_screen=2048x1536x24 start_under_wine "$exe"
    grep -q '^picture 1600x1200 at 0,0 in 1600x1200$' <<<"$report" && grep -q '^scale 2$' <<<"$report" ||
      fail "at 192 dpi the window does not show the page at twice its size: $(tr '\n' ' ' <<<"$report")"
    xdotool mousemove --window "$window" 400 300 key --clearmodifiers q
    wait_exit 20
    [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
    ;;
  small_screen_keeps_the_frame_on_the_screen)
    need_build
    unpack
    # No room for 800 x 600 and a frame: the largest 4:3 size that fits with it, placed so
    # that the frame (the title bar above the client area) is on the screen too. Scaled down,
    # the picture is checked for its bars and colours (frame_match: lit, pure blue).
    xvfb_screen=800x600x24 start_xvfb || fail "no X server"
    startup_seconds=60 start_attractor wine "$exe" || fail "could not start the program"
    after=()
    await_exact_frame "no lit, pure blue picture between black bars"
    read -r x y w h < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
                                                     /^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print x, y, w, h}')
    [ $((w * 3)) -eq $((h * 4)) ] && [ "$w" -lt 800 ] || fail "the window is ${w}x${h}, not 4:3 below 800x600"
    [ "$x" -gt 0 ] && [ "$y" -gt 0 ] && [ $((x + w)) -le 800 ] && [ $((y + h)) -le 600 ] ||
      fail "the client area ${w}x${h} at $x,$y leaves no room on the screen for the frame around it"
    xdotool mousemove --window "$window" 100 100 key --clearmodifiers q
    wait_exit 20
    [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
    echo "${w}x${h} at $x,$y on an 800x600 screen"
    ;;
  surface_shows_exact_frames | renderer_shows_exact_frames)
    need_build
    presenter=${case_name%%_*}
    # The program's own run with the presenter chosen through the service's API; it sits beside
    # a copy of SDL2.dll in the build, as the program does in the zip.
    start_under_wine "$program/forced_presenter.exe" "$presenter"
    name=$(sed -n 's/^presenter: //p' "$work/app.out")
    case "$presenter" in
      surface) [[ $name == "window surface (windows"* ]] || fail "the presenter is '$name', not the window surface" ;;
      renderer) [[ $name == renderer* ]] || fail "the presenter is '$name', not a renderer" ;;
    esac
    "$x11_close" "$window"
    wait_exit 20
    [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
    echo "presenter: $name"
    ;;
  failure_shows_a_message_box)
    need_build
    unpack
    start_xvfb || fail "no X server"
    # A video driver SDL does not have: where the Linux program says why on stderr and ends
    # with 1, the Windows program shows the same line in a message box (and on stderr, which
    # Wine gives it) and ends with 1 once the box is closed.
    SDL_VIDEODRIVER=none startup_seconds=60 start_attractor wine "$exe" || fail "no message box"
    [ "$(wc -l <"$work/app.err")" -eq 1 ] && grep -q '^attractor: cannot open the screen: cannot start video' "$work/app.err" ||
      fail "not the one line expected on stderr: $(cat "$work/app.err")"
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended without waiting for its message box"
    xdotool mousemove --window "$window" 10 10 key --clearmodifiers Return
    wait_exit 20
    [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
    echo "status 1 after the message box: $(cat "$work/app.err")"
    ;;
  *)
    echo "windows_test.sh: unknown case $case_name" >&2
    exit 2
    ;;
esac
