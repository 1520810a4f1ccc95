#!/usr/bin/env bash
# wayland_test.sh CASE ATTRACTOR FRAME_MATCH FORCED_PRESENTER [surface]
# Runs the real program natively on Wayland: a Weston compositor with its X11 backend inside
# the test's own Xvfb, a private XDG_RUNTIME_DIR, and kiosk-shell so the window fills the
# output. weston-screenshooter captures the output. With "surface" the same checks run with
# the display service told to take SDL's own window surface instead of the program's
# shared-memory buffers. Skips (77) where Weston (or, for the fractional scale and the resized
# output, sway) is not installed.
set -euo pipefail

case_name=$1
attractor=$2
frame_match=$3
forced_presenter=$4
app=("$attractor")
presenter=${5:-}
[ -z "$presenter" ] || app=("$forced_presenter" "$presenter")

command -v weston >/dev/null && command -v weston-screenshooter >/dev/null || { echo "SKIP: no weston"; exit 77; }

# libdecor's plugin and the GL driver are loaded and unloaded inside SDL, so LeakSanitizer
# finds their lifetime allocations with no stack left to name them; memory errors are still
# checked, and the service's own leaks on the X11 paths and by valgrind.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

work=$(mktemp -d)
. "$(dirname "$0")/../script/xvfb.sh"
weston_pid=
nested_pid=
cleanup() {
  # KILL: a program stuck after its compositor went away may not heed SIGTERM.
  if [ -n "$app_pid" ]; then kill -KILL "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; app_pid=; fi
  if [ -n "$nested_pid" ]; then kill "$nested_pid" 2>/dev/null || true; wait "$nested_pid" 2>/dev/null || true; fi
  if [ -n "$weston_pid" ]; then kill "$weston_pid" 2>/dev/null || true; wait "$weston_pid" 2>/dev/null || true; fi
  stop_xvfb
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL [$case_name]: $*" >&2
  [ -f "$work/app.err" ] && sed 's/^/  app stderr: /' "$work/app.err" >&2
  [ -f "$work/weston.log" ] && tail -n 5 "$work/weston.log" | sed 's/^/  weston: /' >&2
  exit 1
}

# Weston on an output of $1 x $2 at scale $3 (pixels: size times scale), with shell $4
# (kiosk-shell.so unless given) and backend $5 (x11-backend.so unless given); the Xvfb screen
# is larger, so the pointer can be parked outside the output, off the picture. A second call
# starts another Weston in the same Xvfb.
start_weston() {
  if [ -z "$xvfb_pid" ]; then
    xvfb_screen="$(($1 * $3 + 200))x$(($2 * $3 + 200))x24" start_xvfb || fail "no X server"
  fi
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  rm -f "$XDG_RUNTIME_DIR"/wayland-test*
  weston --backend="${5:-x11-backend.so}" --shell="${4:-kiosk-shell.so}" --width="$1" --height="$2" --scale="$3" \
    --socket=wayland-test --idle-time=0 --debug >"$work/weston.log" 2>&1 &
  weston_pid=$!
  await_compositor Weston "$XDG_RUNTIME_DIR/wayland-test"
}

# await_compositor NAME SOCKET [LOG]: waits until the compositor started as $weston_pid takes
# a connection at SOCKET (a path, or a shell pattern for one), and sets socket to its path.
# Weston's start, with its GL renderer on llvmpipe and the desktop shell's clients, took up to
# 5.7 s on a loaded machine, past the 5 s once allowed: the deadline is only for a compositor
# that never listens, and one that ends fails at once. fail shows Weston's log; LOG is another's.
await_compositor() {
  local deadline=$((SECONDS + 30)) why
  while :; do
    for socket in $2; do
      case $socket in *.lock) ;; *) accepts "$socket" && return 0 ;; esac
    done
    why=
    kill -0 "$weston_pid" 2>/dev/null || why="$1 ended before it took a connection"
    [ -n "$why" ] || [ "$SECONDS" -lt "$deadline" ] || why="$1 took no connection in 30 s"
    if [ -n "$why" ]; then
      [ -z "${3:-}" ] || why+=": $(tail -n 3 "$3" 2>/dev/null | tr '\n' ' ')"
      fail "$why"
    fi
    sleep 0.05
  done
}

# Whether the socket at $1 takes a connection: libwayland binds the socket's name before it
# listens, and a client that connects in between is refused (SDL then finds no Wayland).
accepts() {
  [ -S "$1" ] && python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).connect(sys.argv[1])' "$1" 2>/dev/null
}

# sway on a headless output of $1 x $2 pixels at scale $3, no borders, so the one window tiles
# the whole output; its own XDG_RUNTIME_DIR. sway will not run as root: there it runs as
# nobody, who owns the runtime folder (root can still reach the socket). grim captures.
start_sway() {
  export XDG_RUNTIME_DIR="$work/sway-runtime"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  printf 'output HEADLESS-1 resolution %sx%s scale %s\ndefault_border none\nxwayland disable\n' "$1" "$2" "$3" \
    >"$XDG_RUNTIME_DIR/config"
  local as=()
  if [ "$(id -u)" -eq 0 ]; then
    chmod 711 "$work"
    chown -R 65534:65534 "$XDG_RUNTIME_DIR"
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    "${as[@]}" sway -c "$XDG_RUNTIME_DIR/config" >"$work/sway.log" 2>&1 &
  weston_pid=$!
  await_compositor sway "$XDG_RUNTIME_DIR/wayland-*" "$work/sway.log"
  socket=$(basename "$socket")
}

# Points swaymsg at the sway start_sway started (its IPC socket).
use_sway_ipc() {
  SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -n1)
  [ -n "$SWAYSOCK" ] || fail "no sway IPC socket"
  export SWAYSOCK
}

kill_weston() {
  kill -KILL "$weston_pid"
  wait "$weston_pid" 2>/dev/null || true
  weston_pid=
}

# Expects the end a lost display gives: status 1 and the one line saying so.
expect_lost_display() {
  [ "$status" -eq 1 ] || fail "exit status $status after the compositor went away, expected 1"
  [ "$(wc -l <"$work/app.err")" -eq 1 ] || fail "expected one line on stderr"
  grep -q '^attractor: lost the display: .*Wayland compositor wayland-test' "$work/app.err" || fail "message"
}

# Waits up to 10 s for the forced-presenter program to say its window is open.
await_open() {
  for _ in $(seq 200); do
    grep -q '^presenter: ' "$work/app.out" && return 0
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended before its window opened"
    sleep 0.05
  done
  fail "the window did not open within 10 s"
}

# Starts the program on an output of $1 x $2 pixels. Weston draws the pointer where it last
# saw it (the output's centre at first), so it is parked in the bottom-right corner, in the
# black bar below the picture, and passed over.
start_app() {
  # Emptied here: the background job's own redirection may come after the next look at them.
  : >"$work/app.out"
  : >"$work/app.err"
  WAYLAND_DISPLAY=wayland-test SDL_VIDEODRIVER=wayland "${app[@]}" >"$work/app.out" 2>"$work/app.err" &
  app_pid=$!
  pointer_corner="$(($1 - 1)) $(($2 - 1))"
  pointer_area="$(($1 - 40)),$(($2 - 40)),40,40"
  park_pointer
}

# A move made before Weston's X11 window is mapped never reaches Weston (under load it left
# the pointer drawn at the output's top-left, over the bars, for good); so it is repeated, by
# way of a pixel beside the corner, since X sends no motion to where the pointer already is.
park_pointer() {
  # shellcheck disable=SC2086
  xdotool mousemove $(awk '{print $1 - 1, $2 - 1}' <<<"$pointer_corner") mousemove $pointer_corner
}

# The frames frame_match steps through looking for the screenshot's: at Weston's 60 Hz, the
# 180 s ctest gives a case. A lit picture that is no frame is searched through all of them,
# 7 s under the sanitizers (20000 took 14): the fewer, the sooner.
search_frames=10800
# A case whose screenshots must show later and later frames sets after=(--after FILE): each
# search then starts after the frame the last one found, and may go a minute of 60 Hz frames
# beyond it. Searching from start-up each time cost 2.4 ms a frame under the sanitizers, twice
# that on a busy core: by frame 2000 each screenshot took 10 s and a case outran its 180 s.
after=()
frames_after=3600

# await_exact_frame WHAT [CHECK]: screenshots of the output until frame_match finds an exact
# frame and CHECK (shell code reading $report) holds, for up to 20 s; prints the report, or
# fails with WHAT and the last one. The window reaches its final size, and the pointer its
# corner, only after some frames. Only a screenshot taken once the 20 s are up fails the wait:
# judging one takes seconds under the sanitizers on a loaded machine, and that time is the
# test's, not the program's.
await_exact_frame() {
  local what=$1 check=${2:-true}
  local deadline=$((SECONDS + 20)) taken
  report="no screenshot"
  while :; do
    kill -0 "$app_pid" 2>/dev/null || fail "$what: the program ended"
    rm -f "$work"/wayland-screenshot-*.png
    taken=$SECONDS
    if (cd "$work" && WAYLAND_DISPLAY=wayland-test weston-screenshooter) >/dev/null 2>&1 &&
       convert "$work"/wayland-screenshot-*.png "ppm:$work/shot.ppm" &&
       report=$("$frame_match" "${after[@]}" "$work/shot.ppm" "$search_frames" "$pointer_area") && eval "$check"; then
      echo "$report" | tr '\n' ' '
      echo
      return 0
    fi
    [ "$taken" -lt "$deadline" ] || fail "$what (for 20 s): $(tr '\n' ' ' <<<"$report")"
    park_pointer
    sleep 0.05
  done
}

# The frame number in $report; -1 where frame_match could number none.
report_frame() {
  awk '$1 == "frame" && $2 ~ /^[0-9]+$/ {print $2; found = 1} END {if (!found) print -1}' <<<"$report"
}

# Under sway: waits up to 20 s for grim's screenshot of OUTPUT to be a frame later than
# $previous, exact, with the picture at PICTURE ("WxH at X,Y in W'xH'") and scale SCALE; fails
# naming LABEL (the change just made) otherwise. Sets previous to that frame.
await_output_frame() {
  local output=$1 picture=$2 scale=$3 label=$4 frames=$frames_after deadline=$((SECONDS + 20))
  [ -e "$work/field.state" ] || frames=20000
  report="no screenshot"
  until rm -f "$work/shot.png" && WAYLAND_DISPLAY=$socket grim -o "$output" "$work/shot.png" 2>/dev/null &&
        convert "$work/shot.png" "ppm:$work/shot.ppm" &&
        report=$("$frame_match" --after "$work/field.state" "$work/shot.ppm" "$frames") &&
        grep -q "^picture $picture$" <<<"$report" && grep -q "^scale $scale$" <<<"$report" &&
        [ "$(report_frame)" -gt "$previous" ]; do
    kill -0 "$app_pid" 2>/dev/null || fail "after '$label': the program ended"
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "after '$label' no exact frame of $picture on $output (for 20 s): $(tr '\n' ' ' <<<"$report")"
    sleep 0.05
  done
  previous=$(report_frame)
}

# Waits up to 10 s for the program to end, after $1 (what ended it); sets status.
wait_exit() {
  for _ in $(seq 200); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$app_pid" 2>/dev/null && fail "still running 10 s after $1"
  status=0
  wait "$app_pid" || status=$?
  app_pid=
}

# Expects the clean end: status 0, nothing on stderr.
expect_clean_exit() {
  [ "$status" -eq 0 ] || fail "exit status $status after $1, expected 0"
  [ ! -s "$work/app.err" ] || fail "the program wrote to stderr"
}

end_by_sigterm() {
  kill -TERM "$app_pid"
  wait_exit SIGTERM
  expect_clean_exit SIGTERM
}

case $case_name in
  shows_the_field)
    # A 1600 x 1300 output: the picture at twice its size, bars above and below.
    start_weston 1600 1300 1
    start_app 1600 1300
    await_exact_frame "on Wayland the output does not show a frame at scale 2" 'grep -q "^scale 2$" <<<"$report"'
    end_by_sigterm
    ;;
  hidpi_shows_whole_pixels)
    # Output scale 2: the window is 800 x 650 in the compositor's units, 1600 x 1300 pixels.
    start_weston 800 650 2
    start_app 1600 1300
    await_exact_frame "at output scale 2 the picture is not crisp twice-size pixels" 'grep -q "^scale 2$" <<<"$report"'
    end_by_sigterm
    ;;
  compositor_gone_fails)
    # A lost display is a failure, as on X11: one line and status 1, not the clean end a
    # close request gives (SDL reports both as the same quit event). The output is taller than
    # the picture, so the pointer parks in the bar below it.
    start_weston 800 700 1
    start_app 800 700
    await_exact_frame "the output shows no frame" >/dev/null
    kill_weston
    wait_exit "the compositor went away"
    expect_lost_display
    echo "status 1: $(cat "$work/app.err")"
    ;;
  frames_in_a_row_are_exact)
    # At 1:1 across the output's width the program draws each frame in one of its buffers
    # itself, erasing there what it drew three frames before: ten screenshots in a row, with
    # no retry, must each be an exact frame, each later than the one before. A pixel left from
    # an older frame, or a buffer written while the compositor still reads it, fails.
    start_weston 800 700 1
    start_app 800 700
    after=(--after "$work/field.state")
    await_exact_frame "the output shows no frame" >/dev/null
    previous=$(report_frame)
    for shot in $(seq 10); do
      rm -f "$work"/wayland-screenshot-*.png
      (cd "$work" && WAYLAND_DISPLAY=wayland-test weston-screenshooter) >/dev/null 2>&1 || fail "screenshot $shot"
      convert "$work"/wayland-screenshot-*.png "ppm:$work/shot.ppm" || fail "screenshot $shot unreadable"
      report=$("$frame_match" "${after[@]}" "$work/shot.ppm" "$frames_after" "$pointer_area") ||
        fail "screenshot $shot: $(tr '\n' ' ' <<<"$report")"
      shown=$(report_frame)
      [ "$shown" -gt "$previous" ] || fail "screenshot $shot shows frame $shown after frame $previous"
      previous=$shown
    done
    echo "ten exact frames in a row, the last $previous"
    end_by_sigterm
    ;;
  compositor_killed_twenty_times_kiosk | compositor_killed_twenty_times_desktop)
    # The compositor killed at assorted moments of the run once the window is open (at once,
    # at its first frames, later: 0.2 s more each try, in five steps), on the kiosk shell and
    # on the desktop shell with its decorated window: every time one line and status 1, never
    # a crash or a hang. The program is the forced-presenter one, which says when its window
    # is open ("automatic" takes what the program itself would). On SDL's own path ("surface")
    # SDL's GL and libdecor code meets the dead connection too, and must not hang or crash first.
    shell=kiosk-shell.so
    [ "$case_name" = compositor_killed_twenty_times_kiosk ] || shell=desktop-shell.so
    expected='^presenter: wayland shared memory$'
    [ -z "$presenter" ] || expected='^presenter: window surface (wayland'
    [ -n "$presenter" ] || app=("$forced_presenter" automatic)
    for try in $(seq 20); do
      start_weston 800 700 1 "$shell"
      start_app 800 700
      await_open
      grep -q "$expected" "$work/app.out" || fail "presenter: $(cat "$work/app.out")"
      sleep "0.$(((try % 5) * 2))"
      kill_weston
      wait_exit "the compositor went away (try $try)"
      expect_lost_display
    done
    echo "20 of 20: status 1, $(cat "$work/app.err")"
    ;;
  fractional_scale_shows_whole_pixels)
    # Desktop scale 1.5 (sway; Weston offers no fractional scale): the tiled window is 1200 x
    # 800 units, 1800 x 1200 device pixels, and the picture is the page at twice its size in
    # those pixels, centred, not the page at some scale the compositor stretched.
    command -v sway >/dev/null && command -v grim >/dev/null || { echo "SKIP: no sway or grim"; exit 77; }
    start_sway 1800 1200 1.5
    WAYLAND_DISPLAY=$socket SDL_VIDEODRIVER=wayland "${app[@]}" >"$work/app.out" 2>"$work/app.err" &
    app_pid=$!
    deadline=$((SECONDS + 20))
    report="no screenshot"
    # headless sway draws no pointer
    until rm -f "$work/shot.png" && WAYLAND_DISPLAY=$socket grim "$work/shot.png" 2>/dev/null &&
          convert "$work/shot.png" "ppm:$work/shot.ppm" && report=$("$frame_match" "$work/shot.ppm" 20000) &&
          grep -q "^picture 1600x1200 at 100,0 in 1800x1200$" <<<"$report" && grep -q "^scale 2$" <<<"$report"; do
      kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
      [ "$SECONDS" -lt "$deadline" ] || fail "at scale 1.5 no whole-pixel picture (for 20 s): $(tr '\n' ' ' <<<"$report")"
      sleep 0.05
    done
    tr '\n' ' ' <<<"$report"
    echo
    end_by_sigterm
    ;;
  resized_between_drawn_in_place_and_copied)
    # sway's headless output resized under the tiled window: at 800 x 700 the frames are drawn
    # in the program's buffers themselves, at 1700 x 1300 the page is copied at twice its size
    # into new buffers, and back at 800 x 700 drawn in place again, in buffers that held
    # copies. Once the picture has its new size, five screenshots in a row, with no retry, must
    # each be an exact frame, later than the one before: a buffer holding an older frame's
    # pixels shows up in one of them.
    command -v sway >/dev/null && command -v grim >/dev/null || { echo "SKIP: no sway or grim"; exit 77; }
    start_sway 800 700 1
    use_sway_ipc
    WAYLAND_DISPLAY=$socket SDL_VIDEODRIVER=wayland "${app[@]}" >"$work/app.out" 2>"$work/app.err" &
    app_pid=$!
    # shot: grim's screenshot matched against the field; sets report, false unless exact.
    # The first search starts at start-up, each later one after the frame the last one found.
    shot() {
      local frames=$frames_after
      [ -e "$work/field.state" ] || frames=20000
      rm -f "$work/shot.png" && WAYLAND_DISPLAY=$socket grim "$work/shot.png" 2>/dev/null &&
        convert "$work/shot.png" "ppm:$work/shot.ppm" &&
        report=$("$frame_match" --after "$work/field.state" "$work/shot.ppm" "$frames")
    }
    previous=-1
    for size in 800x700 1700x1300 800x700; do
      [ "$previous" -lt 0 ] || swaymsg output HEADLESS-1 resolution "$size" >/dev/null || fail "swaymsg"
      if [ "$size" = 800x700 ]; then picture="800x600 at 0,50 in 800x700"; else picture="1600x1200 at 50,50 in 1700x1300"; fi
      deadline=$((SECONDS + 20))
      report="no screenshot"
      until shot && grep -q "^picture $picture$" <<<"$report" && [ "$(report_frame)" -gt "$previous" ]; do
        kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
        [ "$SECONDS" -lt "$deadline" ] || fail "at $size no exact frame (for 20 s): $(tr '\n' ' ' <<<"$report")"
        sleep 0.05
      done
      previous=$(report_frame)
      for k in $(seq 5); do
        shot || fail "at $size, screenshot $k in a row: $(tr '\n' ' ' <<<"$report")"
        grep -q "^picture $picture$" <<<"$report" || fail "at $size, screenshot $k: $(tr '\n' ' ' <<<"$report")"
        [ "$(report_frame)" -gt "$previous" ] || fail "at $size, screenshot $k shows frame $(report_frame) after $previous"
        previous=$(report_frame)
      done
      echo "$size: exact to frame $previous"
    done
    end_by_sigterm
    ;;
  live_scale_changes_refit_the_picture)
    # sway's outputs changed under the running window, each row a change and the picture the
    # next frames must show, exact, in whole device pixels, the most that fit, centred: grim's
    # screenshot of the output the window is on. A row passes once a frame later than the last
    # row's shows so (deadline 20 s each). 1 -> 1.5: SDL 2 reads an output's scale once, so a
    # window that follows SDL is stretched 1.5 times by the compositor. 1.5 -> 2 and 2 -> 1:
    # the viewport set at 1.5 must not stay, nor a buffer scale of 2. The second output, at
    # scale 1 with the window on it, changed to 2: a window that fitted the page in 500 x 400 units and left the
    # doubling to the compositor shows 500 x 375 doubled. Moves between outputs of scales 1
    # and 2, each way: the scale comes from the output the window is now on. The output under
    # the window unplugged is output_under_the_window_unplugged.
    command -v sway >/dev/null && command -v grim >/dev/null || { echo "SKIP: no sway or grim"; exit 77; }
    start_sway 1800 1200 1
    use_sway_ipc
    # The second output is there before the program: one made and entered at once can be
    # entered before SDL has bound it, and SDL 2.26 then never learns the window is on it.
    swaymsg 'create_output; output HEADLESS-2 resolution 1000x800 scale 1' >/dev/null || fail "swaymsg create_output"
    WAYLAND_DISPLAY=$socket SDL_VIDEODRIVER=wayland "${app[@]}" >"$work/app.out" 2>"$work/app.err" &
    app_pid=$!
    big="1600x1200 at 100,0 in 1800x1200"
    small="800x600 at 100,100 in 1000x800"
    # change | output to capture | the picture there | its scale
    rows=(
      "|HEADLESS-1|$big|2"
      "output HEADLESS-1 scale 1.5|HEADLESS-1|$big|2"
      "output HEADLESS-1 scale 2|HEADLESS-1|$big|2"
      "output HEADLESS-1 scale 1|HEADLESS-1|$big|2"
      "[title=\"attractor\"] move container to output HEADLESS-2|HEADLESS-2|$small|1"
      "output HEADLESS-2 scale 2|HEADLESS-2|$small|1"
      "[title=\"attractor\"] move container to output HEADLESS-1|HEADLESS-1|$big|2"
      "[title=\"attractor\"] move container to output HEADLESS-2|HEADLESS-2|$small|1"
    )
    previous=-1
    for row in "${rows[@]}"; do
      IFS='|' read -r change output picture scale <<<"$row"
      if [ -n "$change" ]; then
        swaymsg "$change" >/dev/null || fail "swaymsg $change"
      fi
      await_output_frame "$output" "$picture" "$scale" "${change:-start}"
      echo "${change:-start}: $picture, scale $scale, frame $previous"
    done
    end_by_sigterm
    ;;
  output_under_the_window_unplugged)
    # A second sway inside the first, on its Wayland backend: each of its two outputs is a
    # window of the outer sway, which tiles them side by side, 1000 x 800 pixels each, so
    # closing one unplugs that output. The program's window on WL-1 (scale 1), WL-1 unplugged:
    # the window goes to WL-2 (scale 2, now the whole 2000 x 800 pixels, 1000 x 400 units)
    # and must show the page 1:1 there, which the scale of the gone output (fitting the page
    # in 1000 x 400 units) would not: the record of outputs must drop the gone one where SDL
    # numbers the rest. (sway 1.7's headless outputs cannot be disabled, hence the nesting.)
    # The inner sway starts with one output and makes the second once the first has the size
    # the outer sway tiled it to: with both made at start, sway 1.10 on wlroots 0.18 commits
    # every output when one is resized, and so gave the second window a buffer before the outer
    # sway had configured it, a protocol error for which the outer sway dropped the inner one.
    command -v sway >/dev/null && command -v grim >/dev/null || { echo "SKIP: no sway or grim"; exit 77; }
    start_sway 2000 800 1
    outer_ipc=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -n1)
    [ -n "$outer_ipc" ] || fail "no sway IPC socket"
    outer_socket=$socket
    printf 'output WL-1 scale 1\noutput WL-2 scale 2\ndefault_border none\nxwayland disable\n' >"$work/nested.config"
    as=()
    [ "$(id -u)" -ne 0 ] || as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    WAYLAND_DISPLAY=$outer_socket WLR_BACKENDS=wayland WLR_WL_OUTPUTS=1 WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
      "${as[@]}" sway -c "$work/nested.config" >"$work/nested.log" 2>&1 &
    nested_pid=$!
    deadline=$((SECONDS + 30))
    socket=
    until [ -n "$socket" ] && accepts "$XDG_RUNTIME_DIR/$socket"; do
      kill -0 "$nested_pid" 2>/dev/null || fail "the inner sway ended: $(tail -n 3 "$work/nested.log" | tr '\n' ' ')"
      [ "$SECONDS" -lt "$deadline" ] || fail "the inner sway took no connection in 30 s"
      sleep 0.05
      socket=$(cd "$XDG_RUNTIME_DIR" && ls wayland-? 2>/dev/null | grep -vx "$outer_socket" | head -n1 || true)
    done
    # inner_width OUTPUT: the inner sway's width of OUTPUT in units; nothing where it has none.
    inner_width() {
      SWAYSOCK=$inner_ipc swaymsg -t get_outputs 2>/dev/null | python3 -c '
import json, sys
for output in json.load(sys.stdin):
    if output["name"] == sys.argv[1] and output["active"]:
        print(output["rect"]["width"])' "$1" 2>/dev/null || true
    }
    inner_ipc=
    until [ -n "$inner_ipc" ] && [ "$(inner_width WL-1)" = 2000 ]; do
      kill -0 "$nested_pid" 2>/dev/null || fail "the inner sway ended: $(tail -n 3 "$work/nested.log" | tr '\n' ' ')"
      [ "$SECONDS" -lt "$deadline" ] || fail "the inner sway's WL-1 is not 2000 pixels wide in 30 s: $(inner_width WL-1)"
      sleep 0.05
      inner_ipc=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | grep -vx "$outer_ipc" | head -n1 || true)
    done
    SWAYSOCK=$inner_ipc swaymsg create_output >/dev/null || fail "swaymsg create_output in the inner sway"
    until [ -n "$(inner_width WL-2)" ]; do
      [ "$SECONDS" -lt "$deadline" ] || fail "the inner sway has no second output in 30 s: $(tail -n 3 "$work/nested.log" | tr '\n' ' ')"
      sleep 0.05
    done
    WAYLAND_DISPLAY=$socket SDL_VIDEODRIVER=wayland "${app[@]}" >"$work/app.out" 2>"$work/app.err" &
    app_pid=$!
    previous=-1
    for row in "|WL-1|800x600 at 100,100 in 1000x800" "unplug|WL-2|800x600 at 600,100 in 2000x800"; do
      IFS='|' read -r change output picture <<<"$row"
      if [ -n "$change" ]; then
        SWAYSOCK=$outer_ipc swaymsg '[title="wlroots - WL-1"] kill' >/dev/null || fail "swaymsg kill"
      fi
      await_output_frame "$output" "$picture" 1 "${change:-start}"
      echo "${change:-start}: $picture on $output, frame $previous"
    done
    end_by_sigterm
    ;;
  other_workspace_runs_no_frames)
    # On a sway workspace that is not shown the window gets no frame callbacks (on SDL's own
    # path too, "surface", where they come with SDL's commits): no frame is stepped or drawn
    # and the program sleeps in its event wait; its workspace shown again,
    # the next frame of the same sequence shows. The close request (sway's kill, an
    # xdg_toplevel close) and SIGTERM end it there with status 0; headless sway has no
    # keyboard to press a key with.
    command -v sway >/dev/null && command -v grim >/dev/null || { echo "SKIP: no sway or grim"; exit 77; }
    [ -n "${COUNTED_FRAMES:-}" ] || fail "COUNTED_FRAMES names no program"
    . "$(dirname "$0")/unseen_window.sh"
    start_sway 800 700 1
    use_sway_ipc
    start_counted() {
      : >"$work/app.err"
      WAYLAND_DISPLAY=$socket SDL_VIDEODRIVER=wayland "$COUNTED_FRAMES" "$work/frames" ${presenter:+"$presenter"} \
        >"$work/app.out" 2>"$work/app.err" &
      app_pid=$!
      swaymsg workspace 1 >/dev/null || fail "swaymsg"
      await_shot "the window shows no frame"
    }
    # await_shot WHAT: grim's screenshots until one is an exact frame, for up to 20 s.
    await_shot() {
      local deadline=$((SECONDS + 20))
      report="no screenshot"
      until rm -f "$work/shot.png" && WAYLAND_DISPLAY=$socket grim "$work/shot.png" 2>/dev/null &&
            convert "$work/shot.png" "ppm:$work/shot.ppm" && report=$("$frame_match" "$work/shot.ppm" 20000); do
        kill -0 "$app_pid" 2>/dev/null || fail "$1: the program ended"
        [ "$SECONDS" -lt "$deadline" ] || fail "$1 (for 20 s): $(tr '\n' ' ' <<<"$report")"
        sleep 0.05
      done
    }
    # The window's workspace is left for an empty one.
    hide() {
      swaymsg workspace 2 >/dev/null || fail "swaymsg"
    }
    start_counted
    hide
    expect_idle "on a workspace not shown"
    swaymsg workspace 1 >/dev/null || fail "swaymsg"
    await_shot "its workspace shown again, the window shows no frame"
    expect_next_frame "$(report_frame)"
    hide
    swaymsg "[pid=$app_pid] kill" >/dev/null || fail "swaymsg kill"
    wait_exit "a close request while not shown"
    expect_clean_exit "a close request while not shown"
    echo "closed while not shown: status 0"
    start_counted
    hide
    end_by_sigterm
    echo "SIGTERM while not shown: status 0"
    ;;
  stray_fault_is_no_lost_display)
    # On Wayland a fault once the compositor has hung up is taken for SDL's and told as a lost
    # display. One while the compositor is still there is the program's own: it crashes as any
    # fault does (or the sanitizer reports it), and says nothing of the display.
    [ -n "${STRAY_FAULT:-}" ] || fail "STRAY_FAULT names no program"
    start_weston 800 700 1
    mkfifo "$work/in"
    exec 7<>"$work/in"  # held open, so the program's read waits for the line
    : >"$work/app.out"
    : >"$work/app.err"
    ulimit -c 0
    WAYLAND_DISPLAY=wayland-test SDL_VIDEODRIVER=wayland "$STRAY_FAULT" <"$work/in" >"$work/app.out" 2>"$work/app.err" &
    app_pid=$!
    for _ in $(seq 200); do
      grep -q '^open$' "$work/app.out" && break
      kill -0 "$app_pid" 2>/dev/null || fail "the program ended before its screen opened"
      sleep 0.05
    done
    grep -q '^open$' "$work/app.out" || fail "the screen did not open within 10 s"
    echo fault >&7
    wait_exit "a fault" 2>/dev/null
    [ "$status" -ne 0 ] || fail "status 0 after a fault"
    ! grep -q 'lost the display' "$work/app.err" || fail "a fault with the compositor there was told as a lost display"
    [ "$status" -eq 139 ] || grep -q 'SEGV' "$work/app.err" || fail "status $status after a fault, not a crash"
    echo "status $status, $(grep -c . "$work/app.err") lines on stderr, none of a lost display"
    ;;
  small_hidpi_output_shows_one_to_one)
    # Output scale 2 on a 640 x 500 output: the window's 1280 x 1000 device pixels hold the
    # page 1:1, which fitting it in the compositor's units and doubling would not.
    start_weston 640 500 2
    start_app 1280 1000
    await_exact_frame "on a small output at scale 2 the picture is not the page 1:1" \
      'grep -q "^scale 1$" <<<"$report" && grep -q "^picture 800x600 at 240,200 in 1280x1000$" <<<"$report"'
    end_by_sigterm
    ;;
  seatless_compositor_fails)
    # A compositor without a seat (Weston's headless backend): no keys could end the run, and
    # SDL 2's start would crash there. One line and status 1 instead. SDL 3 underneath
    # (sdl2-compat numbers itself 2.x.50 and up) starts without a seat: there the program runs,
    # without keys, until a stop signal ends it cleanly.
    start_weston 800 600 1 kiosk-shell.so headless-backend.so
    if [ "$(pkg-config --modversion sdl2 | cut -d. -f3)" -ge 50 ]; then
      app=("$forced_presenter" "${presenter:-automatic}")
      start_app 800 600
      await_open
      end_by_sigterm
      echo "SDL 3 underneath: ran without a seat, ended by SIGTERM"
      echo "PASS [$case_name]"
      exit 0
    fi
    start_app 800 600
    wait_exit "starting on a compositor without a seat"
    [ "$status" -eq 1 ] || fail "exit status $status on a compositor without a seat, expected 1"
    [ "$(wc -l <"$work/app.err")" -eq 1 ] || fail "expected one line on stderr"
    grep -q '^attractor: .*no seat' "$work/app.err" || fail "message: $(cat "$work/app.err")"
    echo "status 1: $(cat "$work/app.err")"
    ;;
  keys_end_the_run)
    # Keys reach the program through Weston's seat (the pointer in its window, which has the X
    # focus): a lone Shift keeps it running, a letter ends it cleanly. Bars below the picture
    # leave the pointer room off it, for the screenshots.
    start_weston 800 700 1
    start_app 800 700
    await_exact_frame "the output shows no frame" >/dev/null
    xdotool key shift
    # Still running once it has read its events past the Shift: the frame on the output is f
    # now, and the program polls its events after showing each, so frame f + 2 shows after.
    await_exact_frame "a lone Shift ended the run" >/dev/null
    shown=$(report_frame)
    [ "$shown" -ge 0 ] || fail "no numbered frame: $report"
    await_exact_frame "a lone Shift ended the run" "[ \"\$(report_frame)\" -ge $((shown + 2)) ]" >/dev/null
    xdotool key a
    wait_exit "a key"
    expect_clean_exit "a key"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "PASS [$case_name]"
