#!/usr/bin/env bash
# window_test.sh CASE ATTRACTOR X11_CLOSE FRAME_MATCH [FORCED_PRESENTER surface|renderer]
# Runs the real program in a real window under a private Xvfb and checks one behaviour. With
# the last two arguments the same checks run on the program's own run (runAttractor) with the
# display service told which presenter to use (the program itself chooses by what the
# machine has).
set -euo pipefail

case_name=$1
attractor=$2
x11_close=$3
frame_match=$4
app=("$attractor")
presenter=
if [ $# -ge 6 ]; then
  app=("$5" "$6")
  presenter=$6
fi
# Where the GL driver is used: it is loaded and unloaded inside SDL, so LeakSanitizer finds
# its lifetime allocations with no stack left to name them. Memory errors are still checked
# there; leaks of the service's own code are checked on the surface path and by valgrind.
gl_driver_used() {
  export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
}
if [ "$presenter" = renderer ]; then
  gl_driver_used
fi

work=$(mktemp -d)
runner=()
startup_seconds=5
. "$(dirname "$0")/../script/xvfb.sh"
wm_pid=
stop_window_manager() {
  if [ -n "$wm_pid" ]; then
    kill "$wm_pid" 2>/dev/null || true
    wait "$wm_pid" 2>/dev/null || true
    wm_pid=
  fi
}
silent_pid=
stop_silent_server() {
  if [ -n "$silent_pid" ]; then
    kill "$silent_pid" 2>/dev/null || true
    wait "$silent_pid" 2>/dev/null || true
    silent_pid=
  fi
}
trap 'stop_window_manager; stop_xvfb; stop_silent_server; rm -rf "$work"' EXIT

fail() {
  echo "FAIL [$case_name]: $*" >&2
  [ -f "$work/app.err" ] && sed 's/^/  app stderr: /' "$work/app.err" >&2
  exit 1
}

# Starts the program and waits until its window shows a frame.
start_app() {
  start_attractor "${runner[@]}" "${app[@]}" || fail "could not start the program"
  await_exact_frame "${1:-the window shows no frame}" >/dev/null
}

# Resizes the window as a window manager would and waits until the server has it at that
# size; the picture follows when the program hears of it (await_exact_frame waits for that).
# xwd captures only what lies on the screen, so the window goes to the corner first.
resize_to() {
  xdotool windowmove "$window" 0 0
  xdotool windowsize "$window" "$1" "$2"
  for _ in $(seq 100); do
    xwininfo -id "$window" | grep -q "Width: $1\$" && return 0
    sleep 0.05
  done
  fail "the window did not take the size $1 x $2"
}

# The frames frame_match steps through looking for the screenshot's: at 16 ms a frame under
# Xvfb, more than half a minute of running, longer than any case runs. A picture that GL
# scaled by a scale that is not whole matches no rule frame_match knows, so every one of them
# is tried for it: the fewer, the sooner.
search_frames=2000

# await_exact_frame WHAT [CHECK]: takes screenshots until frame_match finds an exact frame
# and CHECK (shell code reading $report) holds, for up to $frame_seconds (10); prints the
# report, or fails with WHAT and the last one. The picture lags what was done to the window:
# the first frame, a new size, a map all reach the program as events. Only a screenshot taken
# once the time is up fails the wait: judging one takes seconds under the sanitizers on a
# loaded machine, and that time is the test's, not the program's.
frame_seconds=10
await_exact_frame() {
  local what=$1 check=${2:-true}
  local deadline=$((SECONDS + frame_seconds)) taken
  report="no screenshot"
  while :; do
    kill -0 "$app_pid" 2>/dev/null || fail "$what: the program ended"
    taken=$SECONDS
    if screenshot "$work/shot.ppm" 2>/dev/null && report=$("$frame_match" "$work/shot.ppm" "$search_frames") &&
       eval "$check"; then
      echo "$report" | tr '\n' ' '
      echo
      return 0
    fi
    [ "$taken" -lt "$deadline" ] || fail "$what (for ${frame_seconds}s): $(tr '\n' ' ' <<<"$report")"
    sleep 0.05
  done
}
# The frame number in $report; -1 where the picture is no frame frame_match can number.
report_frame() {
  awk '$1 == "frame" && $2 ~ /^[0-9]+$/ {print $2; found = 1} END {if (!found) print -1}' <<<"$report"
}

# Waits until the program has read its events past everything sent before the call, and is
# still running: the frame on the screen now is f, and the program polls its events after
# showing each, so once frame f + 2 shows it has polled once since.
await_events_read() {
  await_exact_frame "$1" >/dev/null
  local shown
  shown=$(report_frame)
  [ "$shown" -ge 0 ] || fail "$1: no numbered frame: $report"
  await_exact_frame "$1" "[ \"\$(report_frame)\" -ge $((shown + 2)) ]" >/dev/null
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

# At a scale that is not whole, the window surface's picture is a frame exactly as SDL's
# scaler samples it (GL's sampling is its own: there only bars and colours are checked).
sampled_frame() {
  [ "$presenter" = renderer ] || grep -Eq '^frame [0-9]+ sampled' <<<"$report"
}

# Waits up to 5 s for a visible window that xdotool search finds with these arguments; sets
# window. For a program started here without start_attractor.
await_window() {
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible "$@" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && return 0
    sleep 0.05
  done
  fail "no window"
}

# The program's stderr is exactly one line, matching the pattern.
expect_one_line() {
  [ "$(wc -l <"$work/app.err")" -eq 1 ] || fail "expected one line on stderr: $(cat "$work/app.err")"
  grep -q "$1" "$work/app.err" || fail "stderr does not match '$1': $(cat "$work/app.err")"
}

# The window's place on the screen and size: X Y WIDTH HEIGHT.
window_geometry() {
  xwininfo -id "$window" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
                                /^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print x, y, w, h}'
}

# openbox with its stock settings, none of the user's, ready once it states the work area.
start_window_manager() {
  XDG_CONFIG_HOME="$work/config" openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 100); do
    xprop -root _NET_WORKAREA 2>/dev/null | grep -q ' = ' && return 0
    sleep 0.05
  done
  fail "openbox did not start: $(cat "$work/openbox.log")"
}

# Starts counted_frames ($COUNTED_FRAMES), the program's own run with its frames counted in
# $work/frames, and waits until its window shows a frame.
start_counted() {
  [ -n "${COUNTED_FRAMES:-}" ] || fail "COUNTED_FRAMES names no program"
  app=("$COUNTED_FRAMES" "$work/frames")
  start_app
}

# await_wm_state STATE: waits up to 10 s until the window manager has put the window in
# WM_STATE STATE (Iconic, Normal).
await_wm_state() {
  for _ in $(seq 200); do
    xprop -id "$window" WM_STATE 2>/dev/null | grep -q "window state: $1" && return 0
    sleep 0.05
  done
  fail "the window is not $1 after 10 s: $(xprop -id "$window" WM_STATE 2>&1 | tr '\n' ' ')"
}

# Iconifies the window as a user would (through the window manager) and waits until it is.
iconify() {
  xdotool windowminimize "$window"
  await_wm_state Iconic
}

# An X server on the loopback that accepts connections and never answers them; sets
# silent_display (a DISPLAY naming it) and silent_pid. It ends by itself after two minutes.
start_silent_x_server() {
  python3 -c '
import socket, time
listener = socket.socket()
for port in range(6100, 7000):
    try:
        listener.bind(("127.0.0.1", port))
        break
    except OSError:
        continue
listener.listen(8)
print(port - 6000, flush=True)
listener.settimeout(120)
held = []
end = time.monotonic() + 120
while time.monotonic() < end:
    try:
        held.append(listener.accept()[0])
    except socket.timeout:
        break
    print("accepted", flush=True)
' >"$work/silent.out" 2>&1 &
  silent_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/silent.out" ] && break
    sleep 0.05
  done
  silent_display=127.0.0.1:$(head -n1 "$work/silent.out")
  [[ $silent_display =~ ^127\.0\.0\.1:[0-9]+$ ]] || fail "the silent X server did not start: $(cat "$work/silent.out")"
}

# How many connections the silent X server has taken.
silent_connections() {
  grep -c '^accepted' "$work/silent.out" || true
}

case $case_name in
  window_shows_the_field)
    start_xvfb || fail "no X server"
    start_app
    geometry=$(xwininfo -id "$window")
    grep -q 'Width: 800$' <<<"$geometry" || fail "window width: $geometry"
    grep -q 'Height: 600$' <<<"$geometry" || fail "window height: $geometry"
    screenshot "$work/shot.ppm"
    report=$("$frame_match" "$work/shot.ppm" "$search_frames") || fail "screenshot is not an exact pure-blue frame: $report"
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
    # sed reads all of it: head would leave xprop to die of SIGPIPE, which pipefail makes a silent failure.
    icon=$(xprop -id "$window" _NET_WM_ICON | sed -n 1,2p)
    grep -q 'Icon (64 x 64)' <<<"$icon" || fail "no 64 x 64 icon on the window: $icon"
    # Its pixels, 0xAARRGGBB, against the build's R, G, B, A bytes of the same icon.
    if [ -n "${WINDOW_ICON_RGBA:-}" ]; then
      xprop -id "$window" -notype -f _NET_WM_ICON 32c _NET_WM_ICON |
        sed 's/^[^=]*= //' | tr -d ' ' | tr ',' '\n' | tail -n +3 >"$work/icon.got"
      od -An -v -tu1 "$WINDOW_ICON_RGBA" | tr -s ' ' '\n' | grep -v '^$' |
        awk '{b[n++] = $1} END {for (k = 0; k < n; k += 4) printf "%.0f\n", b[k + 3] * 16777216 + b[k] * 65536 + b[k + 1] * 256 + b[k + 2]}' \
        >"$work/icon.want"
      [ "$(wc -l <"$work/icon.want")" -eq 4096 ] || fail "the build's icon is not 64 x 64 pixels"
      cmp -s "$work/icon.got" "$work/icon.want" ||
        fail "the window's icon differs from the build's in $(paste "$work/icon.got" "$work/icon.want" | awk '$1 != $2' | wc -l) pixels"
    fi
    class=$(xprop -id "$window" WM_CLASS)
    grep -q '"attractor", "attractor"' <<<"$class" || fail "window class: $class"
    echo "$class; icon 64 x 64${WINDOW_ICON_RGBA:+, its pixels exact}"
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
    await_events_read "a lone modifier ended the run"
    press a
    wait_exit 10
    expect_clean_exit
    ;;
  window_is_mapped_once)
    # The user sees one window from the start: none shown, destroyed and replaced while the
    # presenter is set up. Without a window manager the root hears of every top-level map.
    start_xvfb || fail "no X server"
    xev -root -event substructure -event property >"$work/root-events" 2>&1 &
    xev_pid=$!
    # xev listens once it reports a change of a root property.
    for _ in $(seq 100); do
      xprop -root -f _ATTRACTOR_TEST 8s -set _ATTRACTOR_TEST ready
      grep -q '_ATTRACTOR_TEST' "$work/root-events" && break
      sleep 0.05
    done
    grep -q '_ATTRACTOR_TEST' "$work/root-events" || fail "xev did not start listening"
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
    frame_seconds=60 await_exact_frame "frame 150 is not shown exactly" '[ "$(report_frame)" -ge 150 ]' >/dev/null
    frame=$(report_frame)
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
    await_exact_frame "at 1600 x 1200 the picture is not the page at twice its size" 'grep -q "^scale 2$" <<<"$report"'
    resize_to 1000 700
    await_exact_frame "at 1000 x 700 the picture is not the page 1:1 between black bars" \
      'grep -q "picture 800x600 at 100,50" <<<"$report"'
    resize_to 640 480
    await_exact_frame "smaller than the page, the picture is not shown whole, sampled as SDL's scaler does" \
      'grep -q "picture 640x480 at 0,0" <<<"$report" && sampled_frame'
    resize_to 800 600
    await_exact_frame "back at 800 x 600 the picture is not the page 1:1" 'grep -q "^scale 1$" <<<"$report"'
    press Escape
    wait_exit 10
    expect_clean_exit
    [ ! -s "$work/app.err" ] || fail "the program wrote to stderr"
    ;;
  screen_resized_under_a_maximised_window)
    # The screen resized by RandR under a window openbox keeps maximised (a rule in its own
    # settings): the window takes the new work area and the picture the most whole pixels that
    # fit there, centred, as at start-up. Shrunk, a picture left at twice its size would lose
    # its edges; grown again, one left 1:1 would not be doubled.
    command -v xrandr >/dev/null || fail "no xrandr (script/bootstrap test installs it)"
    xvfb_screen=2000x1500x24 start_xvfb || fail "no X server"
    mkdir -p "$work/config/openbox"
    sed 's|</applications>|<application name="attractor"><maximized>yes</maximized></application></applications>|' \
      /etc/xdg/openbox/rc.xml >"$work/config/openbox/rc.xml"
    start_window_manager
    # Xvfb has one mode, its whole screen: a smaller one to change to.
    xrandr --newmode 1200x900 0 1200 1200 1200 1200 900 900 900 900 && xrandr --addmode screen 1200x900 ||
      fail "xrandr cannot add a mode"
    start_app
    previous=-1
    for row in "2000x1500 2" "1200x900 1" "2000x1500 2"; do
      read -r screen scale <<<"$row"
      if [ "$previous" -ge 0 ]; then
        xrandr --output screen --mode "$screen" --fb "$screen" || fail "xrandr to $screen"
      fi
      await_exact_frame "screen $screen: the maximised window's picture is not at scale $scale" \
        "grep -q '^scale $scale\$' <<<\"\$report\" && [ \"\$(report_frame)\" -gt $previous ] &&
         [ \"\$(window_geometry | cut -d' ' -f3)\" -eq ${screen%x*} ]" >/dev/null
      previous=$(report_frame)
      echo "screen $screen: window $(window_geometry | cut -d' ' -f3,4 | tr ' ' x), $(grep '^picture' <<<"$report"), frame $previous"
    done
    kill -TERM "$app_pid"
    wait_exit 10
    expect_clean_exit
    [ ! -s "$work/app.err" ] || fail "the program wrote to stderr"
    ;;
  hidden_and_shown_again)
    start_xvfb || fail "no X server"
    start_app
    await_exact_frame "the window shows no frame" >/dev/null
    before=$(report_frame)
    xdotool windowunmap --sync "$window"
    kill -0 "$app_pid" 2>/dev/null || fail "ended while hidden"
    xdotool windowmap --sync "$window"
    # Shown again and still running: a frame later than those before it was hidden.
    await_exact_frame "after being hidden and shown the picture is not a later frame" \
      "[ \"\$(report_frame)\" -gt $before ]"
    # Without a window manager the focus went with the unmapped window: end it by signal.
    kill -TERM "$app_pid"
    wait_exit 10
    expect_clean_exit
    ;;
  iconified_window_runs_no_frames)
    # Iconified under a window manager (openbox unmaps it and sets _NET_WM_STATE_HIDDEN):
    # no frame is stepped or drawn and the program sleeps in its event wait; restored, the
    # next frame of the same sequence shows. The close button (a WM_DELETE_WINDOW, which
    # reaches an iconified window) and SIGTERM end it there with status 0; keys cannot
    # reach a window that is not on the screen.
    . "$(dirname "$0")/unseen_window.sh"
    start_xvfb || fail "no X server"
    start_window_manager
    start_counted
    iconify
    expect_idle "iconified"
    xdotool windowactivate "$window" 2>/dev/null || true  # openbox restores what is activated
    await_wm_state Normal
    await_exact_frame "restored, the window shows no frame" >/dev/null
    expect_next_frame "$(report_frame)"
    iconify
    "$x11_close" "$window"
    wait_exit 10
    expect_clean_exit
    echo "closed while iconified: status 0"
    start_counted
    iconify
    kill -TERM "$app_pid"
    wait_exit 10
    expect_clean_exit
    echo "SIGTERM while iconified: status 0"
    ;;
  covered_window_runs_no_frames)
    # Fully covered by another window (no window manager, no compositor: the X server tells
    # the program by VisibilityNotify): no frames; uncovered, the next frame shows.
    . "$(dirname "$0")/unseen_window.sh"
    start_xvfb || fail "no X server"
    start_counted
    xlogo -geometry 1024x768+0+0 >/dev/null 2>&1 &  # the whole screen
    cover_pid=$!
    for _ in $(seq 200); do
      xdotool search --onlyvisible --class xlogo >/dev/null 2>&1 && break
      sleep 0.05
    done
    xdotool search --onlyvisible --class xlogo >/dev/null 2>&1 || fail "the covering window did not appear"
    expect_idle "covered"
    kill "$cover_pid"
    wait "$cover_pid" 2>/dev/null || true
    await_exact_frame "uncovered, the window shows no frame" >/dev/null
    expect_next_frame "$(report_frame)"
    kill -TERM "$app_pid"
    wait_exit 10
    expect_clean_exit
    ;;
  deep_colour_screen_shows_the_field)
    # SDL gives no window surface for a 30-bit visual: the picture must come another way.
    gl_driver_used
    xvfb_screen=1024x768x30 start_xvfb || fail "no X server"
    start_app
    await_exact_frame "on a 30-bit screen the window does not show a frame"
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
    await_window --name '^attractor$'
    await_exact_frame "the window shows no frame" >/dev/null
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
    [ "$status" -eq 1 ] || fail "exit status $status after the X server went away, expected 1"
    expect_one_line "^attractor: lost the display: .*X server on $DISPLAY"
    echo "status 1 after the X server went away: $(cat "$work/app.err")"
    ;;
  valgrind_finds_no_errors)
    runner=(valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite
            --child-silent-after-fork=yes --num-callers=30
            --suppressions="$(dirname "$0")/valgrind.supp")
    startup_seconds=60
    frame_seconds=60
    start_xvfb || fail "no X server"
    start_app
    press a
    wait_exit 60
    [ "$status" -ne 99 ] || fail "valgrind found errors: $(grep -A30 -E 'Invalid|uninitialised|definitely lost' "$work/app.err" | head -60)"
    expect_clean_exit
    grep 'ERROR SUMMARY' "$work/app.err"
    ;;
  no_display_fails)
    # As under ssh, cron or sudo: no display and no XDG_RUNTIME_DIR. libwayland, asked to
    # connect without one, would say so on stderr before the program's own line.
    unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER XDG_RUNTIME_DIR
    unused=99
    while [ -e "/tmp/.X11-unix/X$unused" ] || [ -e "/tmp/.X$unused-lock" ]; do unused=$((unused + 1)); done
    # DISPLAY's value, then the message expected.
    while IFS='|' read -r display message; do
      status=0
      if [ -n "$display" ]; then
        DISPLAY=$display timeout 10 "$attractor" >"$work/app.out" 2>"$work/app.err" || status=$?
      else
        timeout 10 "$attractor" >"$work/app.out" 2>"$work/app.err" || status=$?
      fi
      [ "$status" -eq 1 ] || fail "DISPLAY '$display': exit status $status without a display, expected 1"
      expect_one_line "$message"
      echo "DISPLAY '$display': $(cat "$work/app.err")"
    done <<EOF
|^attractor: cannot open the screen: .*neither DISPLAY nor WAYLAND_DISPLAY
:$unused|^attractor: cannot open the screen: .*cannot reach the X server that DISPLAY=:$unused names
EOF
    # A value holding a terminal's escape and a newline: shown escaped, on the one line.
    while IFS='|' read -r variable value shown; do
      status=0
      env "$variable=$(printf '%b' "$value")" "$attractor" >"$work/app.out" 2>"$work/app.err" || status=$?
      [ "$status" -eq 1 ] || fail "$variable '$value': exit status $status, expected 1"
      [ "$(wc -l <"$work/app.err")" -eq 1 ] || fail "$variable '$value': not one line: $(cat -v "$work/app.err")"
      ! grep -q $'\e' "$work/app.err" || fail "$variable '$value': an escape reached stderr: $(cat -v "$work/app.err")"
      grep -qF "$shown" "$work/app.err" || fail "$variable '$value': stderr does not show $shown: $(cat -v "$work/app.err")"
      echo "$variable '$value': $(cat "$work/app.err")"
    done <<'EOF'
DISPLAY|:1\e[31m\nX|DISPLAY=:1\x1b[31m\nX names
WAYLAND_DISPLAY|w\e]0;x\a\ny|WAYLAND_DISPLAY=w\x1b]0;x\x07\ny names
EOF
    ;;
  stop_signals_end_a_connect_that_hangs)
    # The X server accepts and never answers: SIGTERM and Ctrl+C (SIGINT, not ignored here as
    # it is for a script's background job) must end the program all the same, at once.
    start_silent_x_server
    for signal in TERM INT; do
      before=$(silent_connections)
      env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER --default-signal=INT DISPLAY="$silent_display" \
        "${app[@]}" >"$work/app.out" 2>"$work/app.err" &
      app_pid=$!
      for _ in $(seq 200); do
        [ "$(silent_connections)" -gt "$before" ] && break
        sleep 0.05
      done
      [ "$(silent_connections)" -gt "$before" ] || fail "SIG$signal: the program never connected"
      kill -"$signal" "$app_pid"
      wait_exit 5
      [ "$status" -eq 0 ] || fail "SIG$signal while connecting: exit status $status, expected 0"
      echo "SIG$signal ended the connect to $silent_display with status 0"
    done
    ;;
  address_space_limit_fails_in_one_line)
    # From limits the loader cannot even map the libraries under, up to one the program runs
    # under: each ends in the loader's message (or sdl2-compat's, which aborts), in one line of
    # the program's own about memory and status 1, or in a running program. Never an abort of
    # the program's own.
    start_xvfb || fail "no X server"
    ours=0
    limit=10000
    while :; do
      [ "$limit" -le 400000 ] || fail "the program did not start under any limit up to ${limit} KB"
      if start_attractor bash -c 'ulimit -v "$1" && exec "$2"' limit "$limit" "$attractor" 2>/dev/null; then
        kill -TERM "$app_pid"
        wait_exit 10
        expect_clean_exit
        echo "under ${limit} KB the program runs; $ours limits below ended in its own line"
        break
      fi
      wait_exit 10
      if [ "$status" -eq 127 ] && grep -q 'error while loading shared libraries' "$work/app.err"; then
        :  # the loader's, before any of the program's code
      elif [ "$status" -eq 127 ] &&
           grep -qx -e 'Fatal glibc error: cannot allocate memory for find-object data' \
                    -e 'cannot allocate TLS data structures for initial thread' "$work/app.err" &&
           [ "$(wc -l <"$work/app.err")" -eq 1 ]; then
        :  # the loader's too (ld.so's, glibc 2.35 and later), once the libraries are mapped; which
           # of the two depends on where the libraries landed
      elif [ "$status" -eq 134 ] && [ "$(cat "$work/app.err")" = "Failed loading SDL3 library." ]; then
        :  # SDL 3's sdl2-compat, whose constructor aborts where it cannot map SDL 3: before main too
      elif [ "$status" -eq 1 ] && grep -q 'cannot reach the X server' "$work/app.err"; then
        # Xlib's connection itself ran short: XOpenDisplay returns no reason, so the program
        # cannot tell this from a server that is not there. Still its own one line.
        expect_one_line "^attractor: .*no display: cannot reach the X server that DISPLAY=$DISPLAY names$"
      elif [ "$status" -eq 1 ]; then
        expect_one_line "^attractor: .*memory"
        ours=$((ours + 1))
      else
        fail "under ${limit} KB: exit status $status"
      fi
      limit=$((limit + 500))
    done
    [ "$ours" -gt 0 ] || fail "no limit reached the program's own code"
    ;;
  no_session_bus_leaves_no_process)
    # No D-Bus session bus: whatever the libraries start on the program's behalf (libdbus runs
    # dbus-launch) must not outlive it. Processes are told apart by a variable they inherit.
    command -v dbus-launch >/dev/null || fail "no dbus-launch (script/bootstrap test installs dbus-x11)"
    start_xvfb || fail "no X server"
    mkdir -m 700 "$work/runtime"
    mark=attractor-test-$$-$RANDOM
    start_attractor env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work/runtime" ATTRACTOR_TEST_MARK="$mark" \
      "${app[@]}" || fail "could not start the program"
    press q
    wait_exit 10
    expect_clean_exit
    marked() {
      grep -lzx "ATTRACTOR_TEST_MARK=$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true
    }
    for _ in $(seq 40); do
      [ -z "$(marked)" ] && break
      sleep 0.05
    done
    left=$(marked)
    if [ -n "$left" ]; then
      described=$(for pid in $left; do tr '\0' ' ' <"/proc/$pid/cmdline"; echo; done)
      kill $left 2>/dev/null || true
      fail "left running after the program ended: $described"
    fi
    echo "no process outlived the run"
    ;;
  long_name_is_cut_in_the_title)
    # A name of 3000 bytes (argv[0] can be anything) shows cut on a character, with an
    # ellipsis, in the title and at the start of the program's messages.
    start_xvfb || fail "no X server"
    long=$(printf '\xc3\xa9%.0s' $(seq 1500))
    cut=$(printf '\xc3\xa9%.0s' $(seq 126))$'\xe2\x80\xa6'
    (exec -a "$long" "$attractor") >"$work/app.out" 2>"$work/app.err" &
    app_pid=$!
    await_window --class '^attractor$'
    title=$(xdotool getwindowname "$window")
    [ "$title" = "$cut" ] || fail "a title of ${#title} characters: $(head -c 40 <<<"$title")..."
    press q
    wait_exit 10
    expect_clean_exit
    status=0
    (unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER; exec -a "$long" "$attractor") 2>"$work/app.err" || status=$?
    [ "$status" -eq 1 ] || fail "exit status $status without a display, expected 1"
    expect_one_line "^$cut: cannot open the screen"
    echo "title and messages cut to ${#cut} characters"
    ;;
  small_screens_under_a_window_manager)
    # The window and its frame within the screen, at the page's shape, as large as fits
    # (800 x 600 where that fits), and the picture exactly a frame at its scale.
    for screen in 1024x600 640x480 1024x768; do
      xvfb_screen=${screen}x24 start_xvfb || fail "no X server"
      start_window_manager
      start_app
      read -r left right top bottom <<<"$(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
      [ -n "$bottom" ] || fail "$screen: the window manager put no frame extents on the window"
      read -r x y width height <<<"$(window_geometry)"
      screen_width=${screen%x*}
      screen_height=${screen#*x}
      if [ $((x - left)) -lt 0 ] || [ $((y - top)) -lt 0 ] || [ $((x + width + right)) -gt "$screen_width" ] ||
         [ $((y + height + bottom)) -gt "$screen_height" ]; then
        fail "$screen: window ${width}x$height at $x,$y in a frame of $left, $right, $top, $bottom leaves the screen"
      fi
      room_width=$((screen_width - left - right))
      room_height=$((screen_height - top - bottom))
      if [ "$room_width" -ge 800 ] && [ "$room_height" -ge 600 ]; then
        units=200
      else
        units=$((room_width / 4 < room_height / 3 ? room_width / 4 : room_height / 3))
      fi
      [ "$width" -eq $((units * 4)) ] && [ "$height" -eq $((units * 3)) ] ||
        fail "$screen: window ${width}x$height, expected $((units * 4))x$((units * 3)) for ${room_width}x$room_height of room"
      await_exact_frame "$screen: the picture is not exactly a frame at its scale" 'grep -Eq "^frame [0-9]+" <<<"$report"'
      press q
      wait_exit 10
      expect_clean_exit
      stop_window_manager
      stop_xvfb
      echo "$screen: window ${width}x$height at $x,$y, frame $left, $right, $top, $bottom"
    done
    ;;
  hidpi_follows_xft_dpi)
    # Desktops at 200 % set Xft.dpi to 192: the window opens at twice the size, whole pixels,
    # where it fits, and at the largest whole scale that fits otherwise. The resource goes
    # where xrdb puts it, the root window's RESOURCE_MANAGER.
    while read -r screen dpi scale; do
      xvfb_screen=${screen}x24 start_xvfb || fail "no X server"
      xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%s\n' "$dpi")"
      start_app
      read -r x y width height <<<"$(window_geometry)"
      [ "$width" -eq $((800 * scale)) ] && [ "$height" -eq $((600 * scale)) ] ||
        fail "$screen at Xft.dpi $dpi: window ${width}x$height, expected scale $scale"
      await_exact_frame "$screen at Xft.dpi $dpi: the picture is not a frame of whole pixels at scale $scale" \
        "grep -q '^scale $scale\$' <<<\"\$report\""
      kill -TERM "$app_pid"
      wait_exit 10
      expect_clean_exit
      stop_xvfb
      echo "$screen at Xft.dpi $dpi: ${width}x$height"
    done <<EOF
2048x1536 192 2
1024x768 192 1
2560x1600 288 2
EOF
    ;;
  title_has_no_control_characters)
    # A file name with a newline: the title and the messages' prefix show U+FFFD instead.
    start_xvfb || fail "no X server"
    link="$work/at"$'\n'"tr"
    ln -s "$(realpath "$attractor")" "$link"
    clean=$'at\xef\xbf\xbdtr'
    "$link" >"$work/app.out" 2>"$work/app.err" &
    app_pid=$!
    await_window --class '^attractor$'
    title=$(xdotool getwindowname "$window")
    [ "$title" = "$clean" ] || fail "title $(printf '%q' "$title"), expected $(printf '%q' "$clean")"
    press q
    wait_exit 10
    expect_clean_exit
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$link" 2>"$work/app.err" || status=$?
    [ "$status" -eq 1 ] || fail "exit status $status without a display, expected 1"
    expect_one_line "^$clean: cannot open the screen"
    echo "titled and named $(printf '%q' "$clean")"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "PASS [$case_name]"
