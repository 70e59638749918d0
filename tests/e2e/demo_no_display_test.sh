#!/usr/bin/env bash
# Without a display (DISPLAY and WAYLAND_DISPLAY unset, no offscreen
# platform asked for), scripts/run and scripts/demo say in one line that
# VELK needs an X or Wayland display and how to run it under a virtual one,
# and stop with exit code 1 before anything is installed or built: cmake,
# apt-get and sudo are stand-ins here that fail, and say so, if reached.
#   demo_no_display_test.sh BUILD_DIR
set -uo pipefail
build="$1"
here="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=demo_checks.sh
. "$(dirname "$0")/demo_checks.sh"
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY
export VELK_DEMO_BUILD="$build"
fakes="$(mktemp -d)"
trap 'rm -rf "$fakes"' EXIT
for tool in cmake apt-get sudo; do
  printf '#!/bin/sh\necho "%s was run"\nexit 1\n' "$tool" >"$fakes/$tool"
  chmod +x "$fakes/$tool"
done
export PATH="$fakes:$PATH"

for command in "scripts/run" "scripts/demo JOT310 --fast --seconds 30"; do
  # shellcheck disable=SC2086 # the command's words
  out="$(cd "$here" && $command 2>&1 </dev/null)"
  rc=$?
  [ "$rc" -eq 1 ] || complain "$command: exit code $rc, not 1"
  if [ "$(wc -l <<<"$out")" -ne 1 ] ||
    ! grep -qE "^${command%% *}: no display [(]DISPLAY and WAYLAND_DISPLAY are unset[)], and VELK needs an X or Wayland display; .*: xvfb-run -a $command " <<<"$out"; then
    complain "$command: printed"
    sed 's/^/    /' <<<"$out"
  fi
done
exit "$failed"
