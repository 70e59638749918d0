#!/usr/bin/env bash
# One model's demonstration (scripts/demo) against this build tree's
# simulators, offscreen: passes when live readings arrive (the launcher's
# exit code) and its output matches EXPECT (extended regular expressions
# joined by " && ", each matching a line), with nothing on the terminal but
# the report lines: no simulator chatter (it goes to the scratch directory's
# log) and no Qt warning about a missing runtime directory.  The
# demonstration's own options come last, after the simulator's, as a user
# types them (--store among the options is the demonstration's own too).
# DEMO_EXIT_CODE (default 0) is the exit code the run must end with: 1 for
# a run whose readings never arrive, such as one that a box holds until its
# time is up.
#   demo_test.sh BUILD_DIR SECONDS EXPECT MODEL [simulator options]
set -uo pipefail
build="$1" seconds="$2" expect="$3"
shift 3
here="$(cd "$(dirname "$0")/../.." && pwd)"
export VELK_DEMO_BUILD="$build"
export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=dummy
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
# As root without a login session: the demonstration brings its own.
env -u XDG_RUNTIME_DIR "$here/scripts/demo" "$@" --seconds "$seconds" --until-readings >"$out" 2>&1
rc=$?
cat "$out"
if [ "$rc" -ne "${DEMO_EXIT_CODE:-0}" ]; then
  echo "FAILED: the demonstration ended with exit code $rc, not ${DEMO_EXIT_CODE:-0}"
  exit 1
fi
rest="$expect"
while :; do
  pattern="${rest%% && *}"
  if ! grep -qE -- "$pattern" "$out"; then
    echo "FAILED: no line matches: $pattern"
    exit 1
  fi
  [ "$pattern" != "$rest" ] || break
  rest="${rest#* && }"
done
# The window never shows the link open beside the status of a closed one
# ("Disconnected", " USB disconnected"), and so neither does the terminal:
# right after the demonstration's connect, the window shows it only from
# the next pass on.
if grep -E '^[A-Z0-9]+: link open, .*(Disconnected|USB disconnected)' "$out"; then
  echo "FAILED: the line above has the link open and the status of a closed one"
  exit 1
fi
# Every line is the family's report ("MODEL: ..."), Auto Test's verdicts or
# the demonstration's own ("demo: ...").  The offscreen platform, which the
# tests run on, says when a box opens that it cannot pass its size hints to a
# window system it does not have; on a display that line never comes.
if grep -vE "^(${1^^}: |Auto Test: |demo: )" "$out" | grep -vxF "This plugin does not support propagateSizeHints()"; then
  echo "FAILED: the lines above are not the demonstration's"
  exit 1
fi
