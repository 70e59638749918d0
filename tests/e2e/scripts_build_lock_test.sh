#!/usr/bin/env bash
# Two builds never write one tree at once: every script that builds holds a
# lock on the tree (flock on TREE/.velk-build.lock) through its configure
# and its build, and while another build holds it, says so in one line and
# waits, running nothing.  The scripts run from a copy of scripts/ in a
# scratch source tree, so that no real tree is touched; cmake is a stand-in
# that notes whether its tree was locked as it ran, and the tools the
# scripts run around it (apt-get, dpkg-query, ctest, the X tools) are
# stand-ins too.  Nothing is built.
#   scripts_build_lock_test.sh
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
failed=0
complain() {
  echo "FAILED: $*"
  failed=1
}

tmp="$(mktemp -d)"
holder=""
# shellcheck disable=SC2317 # run by the trap
cleanup() {
  rm -f "$tmp/hold"
  [ -z "$holder" ] || wait "$holder" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
src="$tmp/src"
mkdir -p "$src/bench" "$src/tests/fuzz" "$src/data" "$tmp/fakes" "$tmp/home"
cp -r "$here/scripts" "$src/"
touch "$src/bench/jot_decode_bench.cpp" "$src/tests/fuzz/settings_fuzz.cpp"

# fake NAME SCRIPT: a stand-in NAME running SCRIPT, whose $ are its own.
fake() { printf '#!/bin/sh\n%s\n' "$2" >"$tmp/fakes/$1" && chmod +x "$tmp/fakes/$1"; }
# shellcheck disable=SC2016
fake cmake '
tree=""; prev=""
for a in "$@"; do
  case "$prev" in -B | --build) tree="$a" ;; esac
  prev="$a"
done
case "$tree" in /*) ;; *) tree="$PWD/$tree" ;; esac
state=unlocked
[ -d "$tree" ] && ! flock -n "$tree/.velk-build.lock" true && state=locked
echo "$state $tree" >>"'"$tmp"'/cmake.log"'
fake dpkg-query 'echo "install ok installed"'
fake locale 'echo de_DE.utf8'
fake ctest 'exit 0'
fake Xvfb 'echo 99 >&3'
for tool in apt-get sudo xdotool import; do
  fake "$tool" 'exit 1'
done
export PATH="$tmp/fakes:$PATH" QT_QPA_PLATFORM=offscreen VELK_HOME="$tmp/home" VELK_JOBS=1
unset VELK_DEMO_BUILD VELK_DEMO_CHECK_BUILD

# cmake_calls TREE: the stand-in's lines about TREE (locked or unlocked).
cmake_calls() { grep -F " $src/$1" "$tmp/cmake.log" 2>/dev/null | cut -d' ' -f1 | sort | uniq -c | xargs; }

# COMMAND|a tree it builds
while IFS='|' read -r command tree; do
  failed_before=$failed
  # Alone: configure and build, each with the tree locked (what runs after
  # the build fails here, as nothing was built).
  rm -f "$tmp/cmake.log"
  # shellcheck disable=SC2086 # the command's words
  (cd "$src" && $command) >/dev/null 2>&1 </dev/null
  calls="$(cmake_calls "$tree")"
  [[ "$calls" =~ ^[0-9]+\ locked$ && "$calls" != "1 locked" ]] ||
    complain "$command: cmake ran on $tree as: ${calls:-nothing} (want configure and build, locked)"

  # While another build holds the lock: one line, and nothing runs until
  # it is released.
  rm -f "$tmp/cmake.log" "$tmp/held"
  mkdir -p "$src/$tree"
  touch "$tmp/hold"
  # shellcheck disable=SC2016 # the words of sh -c
  flock "$src/$tree/.velk-build.lock" sh -c 'touch "$1"; while [ -e "$2" ]; do sleep 0.05; done' \
    sh "$tmp/held" "$tmp/hold" &
  holder=$!
  while [ ! -e "$tmp/held" ]; do sleep 0.05; done
  # shellcheck disable=SC2086 # the command's words
  (cd "$src" && exec $command) >"$tmp/out" 2>&1 </dev/null &
  pid=$!
  waiting="${command%% *}: waiting for another build of $tree to finish"
  for _ in $(seq 100); do
    grep -qxF "$waiting" "$tmp/out" && break
    sleep 0.1
  done
  grep -qxF "$waiting" "$tmp/out" || complain "$command: no line '$waiting' while another build held $tree"
  [ -z "$(cmake_calls "$tree")" ] || complain "$command: cmake ran on $tree while another build held it"
  kill -0 "$pid" 2>/dev/null || complain "$command: ended while another build held $tree"
  rm -f "$tmp/hold"
  wait "$holder"
  holder=""
  wait "$pid"
  [ -n "$(cmake_calls "$tree")" ] || complain "$command: did not build $tree once the other build had ended"
  if [ "$failed" != "$failed_before" ]; then
    sed 's/^/    /' "$tmp/out"
  fi
done <<'EOF'
scripts/run|build/release
scripts/demo HUV72Z|build/release
scripts/screenshot HUV72Z|build/release
scripts/bench jot_decode_bench|build/bench
scripts/fuzz 1 settings|build/fuzz
scripts/test|build/test
scripts/test|build/tsan
EOF

if [ "$failed" = 0 ]; then
  echo "every script builds its tree under the tree's lock, and waits for another build of it, saying so"
fi
exit "$failed"
