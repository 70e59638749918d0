#!/usr/bin/env bash
# Without a display (DISPLAY and WAYLAND_DISPLAY unset, no offscreen
# platform asked for), scripts/run and scripts/demo say in one line that
# VELK needs an X or Wayland display and how to run it under a virtual one,
# and stop with exit code 1 before anything is installed or built: cmake,
# apt-get and sudo are stand-ins here that fail, and say so, if reached.
# Nobody can close a window on a virtual display, so what the line suggests
# ends: scripts/run's points to scripts/screenshot and says that Ctrl+C
# stops the run; scripts/demo's is the command as typed when it has
# --seconds, and otherwise adds an end (--until-readings --seconds 900),
# each argument quoted so that the line, pasted, runs the same command; and
# that run, pasted, ends with the readings (under xvfb-run where
# `scripts/install-deps --dev` installed it, offscreen otherwise).  A bad
# option is refused before anything is suggested.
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

# COMMAND|what the line suggests after "xvfb-run -a "
while IFS='|' read -r command suggested; do
  # shellcheck disable=SC2086 # the command's words
  out="$(cd "$here" && $command 2>&1 </dev/null)"
  rc=$?
  [ "$rc" -eq 1 ] || complain "$command: exit code $rc, not 1"
  if [ "$(wc -l <<<"$out")" -ne 1 ] ||
    ! grep -qE "^${command%% *}: no display [(]DISPLAY and WAYLAND_DISPLAY are unset[)], and VELK needs an X or Wayland display; .*: xvfb-run -a $suggested [(]scripts/install-deps --dev installs " <<<"$out"; then
    complain "$command: printed"
    sed 's/^/    /' <<<"$out"
  fi
done <<'EOF_CASES'
scripts/run|scripts/run
scripts/demo JOT310 --fast --seconds 30|scripts/demo JOT310 --fast --seconds 30
scripts/demo HUV72Z --until-readings|scripts/demo HUV72Z --until-readings --seconds 900
scripts/demo HUV72Z|scripts/demo HUV72Z --until-readings --seconds 900
EOF_CASES
# Each argument is quoted in the line as the shell needs it: a file name
# holding blanks, quotes and a $ comes back from the command suggested, as
# the shell reads it, as the one argument it was, with nothing expanded.
given=(DRX725 --cal "cal file's \"A\" \$HOME.txt" --speed 20 --seconds 30)
out="$(cd "$here" && scripts/demo "${given[@]}" 2>&1 </dev/null)"
suggested="$(sed -nE 's/.*: xvfb-run -a (.*) [(]scripts\/install-deps --dev installs xvfb-run[)]$/\1/p' <<<"$out")"
words=()
eval "words=($suggested)" 2>/dev/null || complain "the command suggested is not one the shell reads: $suggested"
if [ "$(printf '<%s>' "${words[@]}")" != "$(printf '<%s>' scripts/demo "${given[@]}")" ]; then
  complain "the command suggested does not give back the arguments as given: $suggested"
  printf '    <%s>\n' "${words[@]}"
fi
# Options are checked before anything is suggested, also where no earlier
# build's simulator can check them (an empty tree): a misspelt option, a
# word, an option without its value, or a value that is not one of the
# names its --help lists is named in its two lines (exit code 2), as the
# simulator names it, rather than carried into the command suggested, which
# would build for minutes before refusing it; with a display, nothing is
# built for it.  Every option a model's --help lists, with its value (the
# first of the names where it lists them), still gets the suggestion.
empty="$(mktemp -d)"
VELK_DEMO_BUILD="$empty"
expect_lines "scripts/demo JOT310 --bogus" "scripts/demo: --bogus is not an option" "scripts/demo JOT310 --help lists the options"
expect_lines "scripts/demo ORM310 --probe settled extra --seconds 30" \
  "scripts/demo: 'extra' is not an option" "scripts/demo ORM310 --help lists the options"
expect_lines "scripts/demo DRX725 --speed 20 --beta" \
  "scripts/demo: --beta needs a value: --beta B" "scripts/demo DRX725 --help lists the options"
expect_lines "scripts/demo DRX725 --dut banana --seconds 30" \
  "scripts/demo: --dut needs transistor, resistor, open or link, not 'banana'" \
  "scripts/demo DRX725 --help lists the options"
expect_lines "scripts/demo ORM311B --probe Settled" \
  "scripts/demo: --probe needs walk, settled, lifted or moving, not 'Settled'" \
  "scripts/demo ORM311B --help lists the options"
expect_lines "scripts/demo ORM420 --probe settled --part" \
  "scripts/demo: --part needs resistor, diode, capacitor, short or open" "scripts/demo ORM420 --help lists the options"
expect_lines "env QT_QPA_PLATFORM=offscreen VELK_DEMO_CHECK_BUILD=1 scripts/demo ORM460 --part fuse" \
  "scripts/demo: --part needs resistor, diode, capacitor, short or open, not 'fuse'" \
  "scripts/demo ORM460 --help lists the options"
for model in ORM310 WEL310 DRX725 JOT310 HUV72Z; do
  options=()
  while read -r option value; do
    options+=("$option" ${value:+"${value%%|*}"})
  done < <("$here/scripts/demo" "$model" --help | sed -n '/^Options of the/,$s/^  \(--[a-z-]*\)\( [^ ]*\)\{0,1\}\( .*\)\{0,1\}$/\1\2/p')
  [ ${#options[@]} -gt 0 ] || complain "$model --help: no simulator options found"
  out="$(cd "$here" && scripts/demo "$model" "${options[@]}" 2>&1 </dev/null)"
  rc=$?
  if [ "$rc" -ne 1 ] || ! grep -q ': xvfb-run -a scripts/demo ' <<<"$out"; then
    complain "scripts/demo $model ${options[*]}: exit code $rc, printed $out"
  fi
done
rm -rf "$empty"
VELK_DEMO_BUILD="$build"

out="$(cd "$here" && scripts/run 2>&1 </dev/null)"
grep -qE ': scripts/screenshot [A-Z0-9]+ [a-z]+[.]png; .*until Ctrl[+]C stops it: xvfb-run -a scripts/run ' <<<"$out" ||
  complain "scripts/run: neither scripts/screenshot nor how to stop the run is named"

# The demonstration's line, pasted: it ends, with the readings.
suggested="$(cd "$here" && scripts/demo HUV72Z 2>&1 </dev/null | sed -E 's/.*: xvfb-run -a (scripts\/demo [^(]*) [(].*/\1/')"
# A run that does not end is stopped well before the test's own time-out,
# to say so (the readings come within seconds).
bound=240
if command -v xvfb-run >/dev/null && command -v Xvfb >/dev/null; then
  echo "running, as suggested: xvfb-run -a $suggested"
  # shellcheck disable=SC2086 # the command's words
  out="$(cd "$here" && timeout -k 10 "$bound" xvfb-run -a $suggested 2>&1 </dev/null)"
else
  echo "no xvfb-run (scripts/install-deps --dev): running offscreen: $suggested"
  # shellcheck disable=SC2086 # the command's words
  out="$(cd "$here" && QT_QPA_PLATFORM=offscreen timeout -k 10 "$bound" $suggested 2>&1 </dev/null)"
fi
rc=$?
sed 's/^/    /' <<<"$out"
[ "$rc" -ne 124 ] || complain "$suggested: still running after $bound s; stopped"
[ "$rc" -eq 0 ] || complain "$suggested: exit code $rc, not 0"
grep -qx 'demo: readings arrived' <<<"$out" || complain "$suggested: the readings did not arrive"
if grep -vE '^(HUV72Z: |demo: )' <<<"$out" | grep -vxF "This plugin does not support propagateSizeHints()"; then
  complain "$suggested: the lines above are not the demonstration's"
fi
exit "$failed"
