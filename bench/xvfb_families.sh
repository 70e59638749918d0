#!/usr/bin/env bash
# The whole program under a virtual X server, one run per family: the xcb
# path a user has, which the offscreen benchmarks do not take.  Each run is
# bench/xvfb_family_bench (see its head): idle, connected, busy, with the
# program's threads, the X server and the simulator measured apart, the time
# to the complete first picture, the resident memory and the load average.
#
#   bench/xvfb_families.sh BUILD_DIR [SECONDS] [FAMILY...]
#
# BUILD_DIR is a Release build with -DVELK_BENCH=ON.  Needs Xvfb (scripts/
# install-deps --dev).  FAMILY is JOT ORM WEL DRX HUV (all when none given).
# A fresh X server for each family, so that one family's windows do not
# weigh on the next.
set -euo pipefail
build="$(cd "${1:?usage: $0 BUILD_DIR [SECONDS] [FAMILY...]}" && pwd)"
secs="${2:-10}"
shift $(( $# >= 2 ? 2 : $# ))
families=("$@")
[ ${#families[@]} -eq 0 ] && families=(JOT ORM WEL DRX HUV)
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

for family in "${families[@]}"; do
  display=":$((200 + $$ % 100))"
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
  done
  # The bench finds data/ relative to its own folder in the build tree.
  (cd "$build/bench" && DISPLAY="$display" QT_QPA_PLATFORM=xcb VELK_XVFB_PID="$xpid" \
    ./xvfb_family_bench "$family" "$secs" 2>/dev/null) || echo "$family: run failed ($?)"
  kill "$xpid" 2>/dev/null || true
  wait "$xpid" 2>/dev/null || true
done
