# unseen_window.sh - sourced by the window tests: what the program does while no one sees its
# window. Needs $work, $app_pid, fail, and the program started as counted_frames with
# $work/frames as its count.

# How many frames the program has run: counted_frames's count.
frames_run() {
  od -An -tu8 -N8 "$work/frames" | tr -d ' '
}

# CPU nanoseconds and voluntary context switches (a wait it woke from, each) of process $1,
# summed over its threads.
process_cost() {
  local ns=0 switches=0 task run voluntary
  for task in /proc/"$1"/task/*; do
    read -r run _ <"$task/schedstat" || continue
    voluntary=$(awk '/^voluntary_ctxt_switches:/ {print $2}' "$task/status") || continue
    ns=$((ns + run))
    switches=$((switches + voluntary))
  done
  echo "$ns $switches"
}

# expect_idle WHAT: once the frames already on their way when the window went have run (on
# SDL's own Wayland path the program learns it only from callbacks that stop coming, a few
# presents later; under the sanitizers those take a while), over five seconds the program whose
# window no one sees runs at most two frames and wakes at most $most_wakeups times. A program
# that goes on stepping never settles, and fails after 10 s. Prints what it cost; sets
# idle_frames to the count at the end.
most_wakeups=10
expect_idle() {
  local frames_before cpu_before woken_before cpu_after woken_after settle_deadline=$((SECONDS + 10))
  frames_before=$(frames_run)
  while sleep 0.5 && [ "$(frames_run)" != "$frames_before" ]; do
    frames_before=$(frames_run)
    [ "$SECONDS" -lt "$settle_deadline" ] || fail "$1: still running frames after 10 s (frame $frames_before)"
  done
  read -r cpu_before woken_before <<<"$(process_cost "$app_pid")"
  sleep 5  # the span measured, not a wait for a condition
  idle_frames=$(frames_run)
  read -r cpu_after woken_after <<<"$(process_cost "$app_pid")"
  kill -0 "$app_pid" 2>/dev/null || fail "$1: the program ended"
  [ $((idle_frames - frames_before)) -le 2 ] ||
    fail "$1: $((idle_frames - frames_before)) frames in 5 s (frame $frames_before to $idle_frames)"
  [ $((woken_after - woken_before)) -le "$most_wakeups" ] ||
    fail "$1: woke $((woken_after - woken_before)) times in 5 s"
  echo "$1: $((idle_frames - frames_before)) frames, $((woken_after - woken_before)) wake-ups," \
       "$(((cpu_after - cpu_before) / 1000)) us of CPU in 5 s"
}

# expect_next_frame SHOWN: SHOWN, a frame frame_match numbered, is a frame run since the count
# stood at idle_frames, and no later than the count now: the sequence goes on from where it
# stopped, neither stepped while unseen nor started again.
expect_next_frame() {
  local now
  now=$(frames_run)
  [ "$1" -ge "$idle_frames" ] && [ "$1" -le $((now + 1)) ] ||
    fail "shown again, frame $1 is not one run since the count stood at $idle_frames (now $now)"
  echo "shown again: frame $1, the count $idle_frames when hidden, $now now"
}
