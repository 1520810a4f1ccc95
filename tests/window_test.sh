#!/usr/bin/env bash
# window_test.sh CASE ATTRACTOR X11_CLOSE FRAME_MATCH [FORCED_PRESENTER surface|renderer]
# Runs the real program in a real window under a private Xvfb and checks one behaviour. With
# the last two arguments the same checks run on the program's loop with the display service
# told which presenter to use (the program itself chooses by what the machine has).
set -euo pipefail

case_name=$1
attractor=$2
x11_close=$3
frame_match=$4
app=("$attractor")
if [ $# -ge 6 ]; then
  app=("$5" "$6")
fi
# Where the GL driver is used: it is loaded and unloaded inside SDL, so LeakSanitizer finds
# its lifetime allocations with no stack left to name them. Memory errors are still checked
# there; leaks of the service's own code are checked on the surface path and by valgrind.
gl_driver_used() {
  export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
}
if [ "${6:-}" = renderer ]; then
  gl_driver_used
fi

work=$(mktemp -d)
runner=()
startup_seconds=5
. "$(dirname "$0")/../script/xvfb.sh"
trap 'stop_xvfb; rm -rf "$work"' EXIT

fail() {
  echo "FAIL [$case_name]: $*" >&2
  [ -f "$work/app.err" ] && sed 's/^/  app stderr: /' "$work/app.err" >&2
  exit 1
}

start_app() {
  start_attractor "${runner[@]}" "${app[@]}" || fail "could not start the program"
  sleep 0.5  # let it animate a little
}

# Resizes the window as a window manager would and waits until the picture has followed.
# xwd captures only what lies on the screen, so the window goes to the corner first.
resize_to() {
  xdotool windowmove "$window" 0 0
  xdotool windowsize "$window" "$1" "$2"
  for _ in $(seq 40); do
    xwininfo -id "$window" | grep -q "Width: $1\$" && break
    sleep 0.05
  done
  sleep 0.3
}

# Checks a screenshot with frame_match; prints its report.
expect_exact_frame() {
  screenshot "$work/shot.ppm"
  report=$("$frame_match" "$work/shot.ppm" 20000) || fail "$1: $report"
  echo "$report" | tr '\n' ' '
  echo
}

# Waits up to $1 seconds for the program to end; sets status.
wait_exit() {
  local limit=$1
  for _ in $(seq $((limit * 20))); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      status=0
      wait "$app_pid" || status=$?
      app_pid=
      return 0
    fi
    sleep 0.05
  done
  fail "the program did not end within ${limit}s"
}

press() {
  xdotool mousemove --window "$window" 400 300
  xdotool key --clearmodifiers "$@"
}

screenshot() {
  xwd -id "$window" -silent | convert xwd:- "ppm:$1"
}

expect_clean_exit() {
  [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
}

case $case_name in
  window_shows_the_field)
    start_xvfb || fail "no X server"
    start_app
    geometry=$(xwininfo -id "$window")
    grep -q 'Width: 800$' <<<"$geometry" || fail "window width: $geometry"
    grep -q 'Height: 600$' <<<"$geometry" || fail "window height: $geometry"
    screenshot "$work/shot.ppm"
    report=$("$frame_match" "$work/shot.ppm" 20000) || fail "screenshot is not an exact pure-blue frame: $report"
    lit=$(awk '$1 == "lit" {print $2}' <<<"$report")
    [ "$lit" -gt 2000 ] || fail "only $lit lit pixels"
    echo "$report"
    press q
    wait_exit 10
    expect_clean_exit
    ;;
  window_has_icon_and_class)
    start_xvfb || fail "no X server"
    start_app
    icon=$(xprop -id "$window" _NET_WM_ICON | head -n 2)
    grep -q 'Icon (64 x 64)' <<<"$icon" || fail "no 64 x 64 icon on the window: $icon"
    class=$(xprop -id "$window" WM_CLASS)
    grep -q '"attractor", "attractor"' <<<"$class" || fail "window class: $class"
    echo "$class; icon 64 x 64"
    press q
    wait_exit 10
    expect_clean_exit
    ;;
  shift_alone_keeps_running)
    start_xvfb || fail "no X server"
    start_app
    for key in shift Shift_R ctrl alt super Caps_Lock Num_Lock; do
      xdotool mousemove --window "$window" 400 300
      xdotool key "$key"
    done
    sleep 1
    kill -0 "$app_pid" 2>/dev/null || fail "a lone modifier ended the run"
    press a
    wait_exit 10
    expect_clean_exit
    ;;
  window_is_mapped_once)
    # The user sees one window from the start: none shown, destroyed and replaced while the
    # presenter is set up. Without a window manager the root hears of every top-level map.
    start_xvfb || fail "no X server"
    xev -root -event substructure >"$work/root-events" 2>&1 &
    xev_pid=$!
    sleep 0.3
    start_app
    press Escape
    wait_exit 10
    expect_clean_exit
    kill "$xev_pid"
    wait "$xev_pid" 2>/dev/null || true
    maps=$(grep -c '^MapNotify' "$work/root-events" || true)
    [ "$maps" -eq 1 ] || fail "the program mapped $maps windows, expected 1"
    echo "one window mapped"
    ;;
  keys_end_the_run)
    for key in a Return Escape Left F1 shift+b; do
      start_xvfb || fail "no X server"
      start_app
      press "$key"
      wait_exit 10
      [ "$status" -eq 0 ] || fail "key $key: exit status $status"
      stop_xvfb
      echo "key $key ended the run with status 0"
    done
    ;;
  close_button_ends_the_run)
    start_xvfb || fail "no X server"
    start_app
    "$x11_close" "$window"
    wait_exit 10
    expect_clean_exit
    ;;
  sigterm_ends_the_run)
    start_xvfb || fail "no X server"
    start_app
    kill -TERM "$app_pid"
    wait_exit 10
    expect_clean_exit
    ;;
  runs_hundreds_of_frames)
    start_xvfb || fail "no X server"
    start_app
    sleep 5
    screenshot "$work/shot.ppm"
    report=$("$frame_match" "$work/shot.ppm" 20000) || fail "not an exact frame after 5 s: $report"
    frame=$(awk '/^frame/ {print $2}' <<<"$report")
    [ "$frame" -ge 150 ] || fail "only frame $frame after more than 5 s"
    press Escape
    wait_exit 10
    expect_clean_exit
    [ ! -s "$work/app.err" ] || fail "the program wrote to stderr"
    echo "frame $frame shown exactly, then a clean exit"
    ;;
  resized_window_scales_the_picture)
    xvfb_screen=2048x1536x24 start_xvfb || fail "no X server"
    start_app
    resize_to 1600 1200
    expect_exact_frame "at 1600 x 1200 the picture is not the page at twice its size"
    grep -q 'scale 2' <<<"$report" || fail "not shown at scale 2: $report"
    resize_to 1000 700
    expect_exact_frame "at 1000 x 700 the picture is not centred between black bars"
    grep -q 'picture 933x700 at 33,0' <<<"$report" || fail "not centred: $report"
    resize_to 640 480
    expect_exact_frame "smaller than the page, the picture is not shown whole"
    resize_to 800 600
    expect_exact_frame "back at 800 x 600 the picture is not the page 1:1"
    grep -q 'scale 1' <<<"$report" || fail "not 1:1: $report"
    press Escape
    wait_exit 10
    expect_clean_exit
    [ ! -s "$work/app.err" ] || fail "the program wrote to stderr"
    ;;
  hidden_and_shown_again)
    start_xvfb || fail "no X server"
    start_app
    xdotool windowunmap "$window"
    sleep 1
    kill -0 "$app_pid" 2>/dev/null || fail "ended while hidden"
    xdotool windowmap "$window"
    sleep 0.3
    expect_exact_frame "after being hidden and shown the picture is not a frame"
    # Without a window manager the focus went with the unmapped window: end it by signal.
    kill -TERM "$app_pid"
    wait_exit 10
    expect_clean_exit
    ;;
  deep_colour_screen_shows_the_field)
    # SDL gives no window surface for a 30-bit visual: the picture must come another way.
    gl_driver_used
    xvfb_screen=1024x768x30 start_xvfb || fail "no X server"
    start_app
    expect_exact_frame "on a 30-bit screen the window does not show a frame"
    kill -TERM "$app_pid"
    wait_exit 10
    expect_clean_exit
    ;;
  small_screen_keeps_the_title_bar_reachable)
    xvfb_screen=640x480x24 start_xvfb || fail "no X server"
    start_app
    corner=$(xwininfo -id "$window" | awk '/Absolute upper-left [XY]/ {print $4}' | tr '\n' ' ')
    read -r left top <<<"$corner"
    [ "$left" -ge 0 ] && [ "$top" -ge 0 ] || fail "on a 640 x 480 screen the window opens at $left,$top"
    echo "window at $left,$top on a 640 x 480 screen"
    kill -TERM "$app_pid"
    wait_exit 10
    expect_clean_exit
    ;;
  closed_stdout_keeps_the_exit_status)
    # With descriptors 1 and 2 closed, the X connection must not take their place: a lost
    # server then ends the run with status 1, not SIGPIPE.
    start_xvfb || fail "no X server"
    "${app[@]}" >&- 2>&- &
    app_pid=$!
    for _ in $(seq 100); do
      window=$(xdotool search --onlyvisible --name '^attractor$' 2>/dev/null | head -n1 || true)
      [ -n "$window" ] && break
      sleep 0.05
    done
    [ -n "$window" ] || fail "no window"
    sleep 0.3
    kill -KILL "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
    wait_exit 5
    [ "$status" -eq 1 ] || fail "exit status $status after the X server went away, expected 1"
    ;;
  x_server_gone_ends_the_run)
    start_xvfb || fail "no X server"
    start_app
    kill -KILL "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
    wait_exit 5
    echo "ended with status $status after the X server went away"
    ;;
  valgrind_finds_no_errors)
    runner=(valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite
            --child-silent-after-fork=yes --num-callers=30
            --suppressions="$(dirname "$0")/valgrind.supp")
    startup_seconds=60
    start_xvfb || fail "no X server"
    start_app
    sleep 2
    press a
    wait_exit 60
    [ "$status" -ne 99 ] || fail "valgrind found errors: $(grep -A30 -E 'Invalid|uninitialised|definitely lost' "$work/app.err" | head -60)"
    expect_clean_exit
    grep 'ERROR SUMMARY' "$work/app.err"
    ;;
  no_display_fails)
    # As under ssh, cron or sudo: no display and no XDG_RUNTIME_DIR, about which libwayland
    # would complain on stderr if it were asked to connect.
    unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER XDG_RUNTIME_DIR
    status=0
    timeout 10 "$attractor" >"$work/app.out" 2>"$work/app.err" || status=$?
    [ "$status" -eq 1 ] || fail "exit status $status without a display, expected 1"
    [ "$(wc -l <"$work/app.err")" -eq 1 ] || fail "expected one line on stderr: $(cat "$work/app.err")"
    grep -q 'cannot open the screen.*DISPLAY.*WAYLAND_DISPLAY' "$work/app.err" || fail "message: $(cat "$work/app.err")"
    cat "$work/app.err"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "PASS [$case_name]"
