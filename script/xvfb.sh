# xvfb.sh - sourced by the scripts and tests that run the program in a private Xvfb.
# Needs $work (a scratch folder); $xvfb_screen sets the screen (1024x768x24). Sets xvfb_pid,
# app_pid, window; exports DISPLAY.

xvfb_pid=
app_pid=
window=

# Starts Xvfb on a display number the server picks itself and waits until it answers.
start_xvfb() {
  # A number left from an earlier server in the same folder would be read as this one's.
  rm -f "$work/display"
  # -noreset: without it the server resets whenever its last client leaves, as each xdotool
  # or xdpyinfo call here does, and a connection the program makes meanwhile is refused.
  Xvfb -displayfd 3 -screen 0 "${xvfb_screen:-1024x768x24}" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$work/display")"
  for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "Xvfb on $DISPLAY does not answer" >&2
  return 1
}

# Starts COMMAND... in the background and waits up to $startup_seconds (5) for its window.
start_attractor() {
  "$@" >"$work/app.out" 2>"$work/app.err" &
  app_pid=$!
  window=
  for _ in $(seq $((${startup_seconds:-5} * 20))); do
    window=$(xdotool search --onlyvisible --name '^attractor$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && return 0
    if ! kill -0 "$app_pid" 2>/dev/null; then
      echo "the program ended before showing a window" >&2
      return 1
    fi
    sleep 0.05
  done
  echo "no window titled attractor appeared" >&2
  return 1
}

# Ends the program, then the server (in that order, so the program never sees the server go).
stop_xvfb() {
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  fi
}
