#!/usr/bin/env bash
# CPU of the real program, per thread, while it streams the picoammeter at
# 10 Hz under a virtual X server: the xcb path a user has, which the
# offscreen benchmarks do not take.  The simulated instrument is
# jot_streaming_bench's simulator child on a pseudo-terminal.
#
#   bench/jot_xvfb_threads.sh BUILD_DIR [SECONDS]
#
# BUILD_DIR is a Release build with -DVELK_BENCH=ON.  Needs Xvfb and xdotool
# (scripts/install-deps --dev).  The environment passes through, so
# SDL_AUDIODRIVER=dummy gives the program a sound device.  Prints, per
# thread, its CPU in percent of one core (from /proc/PID/task/*/schedstat,
# exact where stat's utime/stime are tick samples) and its wake-ups a
# second; the communication thread wakes some 14 times a second while the
# instrument streams (10 frames, 4 polls).
set -euo pipefail
build="$(cd "${1:?usage: $0 BUILD_DIR [SECONDS]}" && pwd)"
secs="${2:-30}"
here="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d /tmp/velk-xvfb-XXXXXX)"
display=":$((200 + $$ % 100))"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
"$build/bench/jot_streaming_bench" --jot-sim-child stream >"$work/sim.out" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
pty="$(head -1 "$work/sim.out")"

mkdir "$work/run"
cp -r "$here/data/." "$work/run/"
printf 'ActiveInstrument=JOT310\r\nJOT_ComPort=44\r\nCheckWebsiteForUpdate=0\r\n' >"$work/run/settings.txt"
(cd "$work/run" && DISPLAY="$display" QT_QPA_PLATFORM=xcb VELK_COM44="$pty" exec "$build/velk") \
  >"$work/velk.out" 2>&1 &
velk=$!
pids+=($velk)
sleep 3
# Connect with a click on the link icon at the window's top left (window 1
# opens at 0, 0; Xvfb has no window manager, so no frame moves it).
DISPLAY="$display" xdotool mousemove 38 55 click 1 mousemove 1500 950
sleep 6 # connection, first frames and the first graph settle

snapshot() {
  for t in /proc/"$velk"/task/*; do
    read -r ns _ <"$t/schedstat"
    switches=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status")
    echo "${t##*/} $(tr ' ' _ <"$t/comm") $ns $switches"
  done | sort
}
snapshot >"$work/before"
sleep "$secs"
snapshot >"$work/after"
echo "thread            cpu%   wakes/s   (over ${secs} s)"
join "$work/before" "$work/after" | awk -v s="$secs" '
  { cpu = ($6 - $3) / 1e9 / s * 100; wakes = ($7 - $4) / s; total += cpu
    printf "%-8s %-12s %6.2f %8.1f\n", $1, $2, cpu, wakes }
  END { printf "%-21s %6.2f\n", "whole process", total }'
echo "stderr lines: $(grep -c . "$work/velk.out" || true)"
