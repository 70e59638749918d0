#!/usr/bin/env bash
# scripts/screenshot saves a PNG whatever OUT is named: a name without an
# ending and one with another ending get a PNG all the same, and nothing
# else is left beside it (the picture is renamed into place, never written
# there piece by piece).  The script runs from a scratch source tree whose
# build/release holds this tree's velk, with cmake a stand-in that builds
# nothing, under the real Xvfb, xdotool and import; without them
# (scripts/install-deps --dev installs them) the test is skipped.
#   scripts_screenshot_test.sh BUILD_DIR
set -uo pipefail
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")/../.." && pwd)"
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || {
    echo "skipped: no $tool (scripts/install-deps --dev)"
    exit 77
  }
done
failed=0
complain() {
  echo "FAILED: $*"
  failed=1
}

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
src="$tmp/src"
mkdir -p "$src/build/release" "$tmp/fakes" "$tmp/pictures"
cp -r "$here/scripts" "$here/data" "$src/"
ln -s "$build/velk" "$src/build/release/velk"
printf '#!/bin/sh\nexit 0\n' >"$tmp/fakes/cmake"
chmod +x "$tmp/fakes/cmake"
export PATH="$tmp/fakes:$PATH" ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

for name in jotshot shot.jpg; do
  out="$tmp/pictures/$name"
  printed="$(cd "$tmp/pictures" && "$src/scripts/screenshot" JOT310 "$name" --settle 0 2>&1 </dev/null)"
  rc=$?
  [ "$rc" -eq 0 ] || complain "$name: exit code $rc, printed $printed"
  [ "$(tail -n1 <<<"$printed")" = "$out" ] || complain "$name: the last line is not the picture's path: $printed"
  signature="$(head -c 8 "$out" 2>/dev/null | od -An -tx1 | tr -d ' \n')"
  [ "$signature" = 89504e470d0a1a0a ] || complain "$name: not a PNG ($(wc -c <"$out" 2>/dev/null || echo no) bytes)"
  left="$(cd "$tmp/pictures" && ls -A | grep -vxF "$name")"
  [ -z "$left" ] || complain "$name: left beside it: $left"
  rm -f "$out"
done

if [ "$failed" = 0 ]; then
  echo "scripts/screenshot saves a PNG whatever its name"
fi
exit "$failed"
