#!/usr/bin/env bash
# scripts/demo as a user runs it, build step included: the build tree is this
# test tree (VELK_DEMO_BUILD with VELK_DEMO_CHECK_BUILD=1), brought up to date
# as build/release is (never configured; here it is up to date already).
#  - A bad simulator option is named in its two lines, exit code 2, before
#    anything builds: no line of the build, for a simulator on a
#    pseudo-terminal and for one of the launcher's instruments.
#  - With good options one line says what comes (the build, then the
#    simulator and VELK), and nothing of the build's output reaches the
#    terminal.
#  - Without a build tree given (build/release) the line comes first, before
#    the package check: here every package is missing and installing fails
#    at once (dpkg-query, apt-get, sudo and cmake are stand-ins), so nothing
#    is installed or built.
#  - A build that fails shows its output (a tree that cannot be built: an
#    empty folder).
#   demo_build_check_test.sh BUILD_DIR
set -uo pipefail
build="$1"
here="$(cd "$(dirname "$0")/../.." && pwd)"
export VELK_DEMO_BUILD="$build" VELK_DEMO_CHECK_BUILD=1
# shellcheck source=demo_checks.sh
. "$(dirname "$0")/demo_checks.sh"

expect_lines "scripts/demo JOT310 --leak abc" \
  "scripts/demo: --leak needs a current in amperes such as 123.45e-6, not 'abc'" \
  "scripts/demo JOT310 --help lists the options"
expect_lines "scripts/demo WEL310 --volts" \
  "scripts/demo: --volts needs a voltage in volts RMS from 0 to 1000 such as 230" \
  "scripts/demo WEL310 --help lists the options"

out="$(env -u XDG_RUNTIME_DIR "$here/scripts/demo" HUV72Z --seconds 60 --until-readings 2>&1 </dev/null)"
rc=$?
sed 's/^/    /' <<<"$out"
[ "$rc" -eq 0 ] || complain "HUV72Z: exit code $rc"
head -n1 <<<"$out" |
  grep -qE '^demo: building VELK and the simulator in .*, then starting the HUV72Z simulator and VELK connected to it$' ||
  complain "HUV72Z: the first line does not say what comes"
[ "$(grep -c '^demo: building' <<<"$out")" -eq 1 ] || complain "HUV72Z: the build said more than one line"
grep -qE '^HUV72Z: link open, ADC 512, PWM 32768' <<<"$out" || complain "HUV72Z: no readings"
if grep -vE '^(HUV72Z: |demo: )' <<<"$out"; then
  complain "HUV72Z: the lines above are not the demonstration's"
fi

empty="$(mktemp -d)"
out="$(VELK_DEMO_BUILD="$empty" "$here/scripts/demo" HUV72Z --seconds 5 2>&1 </dev/null)"
rc=$?
rmdir "$empty"
[ "$rc" -ne 0 ] || complain "an empty tree: exit code 0"
grep -qx 'scripts/demo: the build failed; its output (build.log):' <<<"$out" ||
  complain "an empty tree: the failure is not said"
grep -qi 'error' <<<"$out" || complain "an empty tree: the build's output is not shown"

fakes="$(mktemp -d)"
for tool in dpkg-query apt-get sudo cmake; do
  printf '#!/bin/sh\necho "%s was run"\nexit 1\n' "$tool" >"$fakes/$tool"
  chmod +x "$fakes/$tool"
done
out="$(env -u VELK_DEMO_BUILD -u VELK_DEMO_CHECK_BUILD PATH="$fakes:$PATH" "$here/scripts/demo" HUV72Z --seconds 5 2>&1 </dev/null)"
rc=$?
rm -rf "$fakes"
[ "$rc" -ne 0 ] || complain "packages missing, installing failed: exit code 0"
if ! head -n1 <<<"$out" |
  grep -qxE 'demo: checking the packages, building VELK and the simulator in build/release [(].*[)], then starting the HUV72Z simulator and VELK connected to it' ||
  ! sed -n 2p <<<"$out" | grep -qxE '(apt-get|sudo) was run' || grep -q 'cmake was run' <<<"$out"; then
  complain "packages missing: the line does not come first, before the package check, or something was built; printed"
  sed 's/^/    /' <<<"$out"
fi

if [ "$failed" = 0 ]; then
  echo "a bad option is named before the build, and one line says what comes before the package check"
fi
exit "$failed"
