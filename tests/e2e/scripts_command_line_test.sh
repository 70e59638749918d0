#!/usr/bin/env bash
# Every script in scripts/, and .ci/run, reads its command line before it
# installs or builds anything: --help and -h print its usage (exit code 0),
# also beside an argument it would refuse, and an argument it does not take
# is refused in one line (scripts/demo, once it has a model: its two, the
# complaint and where its options are listed) with exit code 2.  Arguments
# are compared whole: one that holds two names is neither.  The tools that
# would install, build or run anything (apt-get, sudo, dpkg-query, cmake,
# ctest, the compilers, Xvfb) are stand-ins here that fail, and say so, if
# reached.
#   scripts_command_line_test.sh BUILD_DIR
set -uo pipefail
build="$1"
here="$(cd "$(dirname "$0")/../.." && pwd)"
# scripts/demo checks a simulator option with this tree's simulators.
export VELK_DEMO_BUILD="$build"
# shellcheck source=demo_checks.sh
. "$(dirname "$0")/demo_checks.sh"
fakes="$(mktemp -d)"
trap 'rm -rf "$fakes"' EXIT
for tool in apt-get sudo dpkg-query cmake ctest g++ clang clang++ Xvfb xvfb-run; do
  printf '#!/bin/sh\necho "%s was run" | tee -a "%s/ran"\nexit 1\n' "$tool" "$fakes" >"$fakes/$tool"
  chmod +x "$fakes/$tool"
done
export PATH="$fakes:$PATH"

# run COMMAND...: its output and exit code in $out and $rc; a stand-in
# reached is a failure.
run() {
  rm -f "$fakes/ran"
  out="$(cd "$here" && "$@" 2>&1 </dev/null)"
  rc=$?
  if [ -e "$fakes/ran" ]; then
    complain "$*: reached $(sort -u "$fakes/ran" | tr '\n' ' ')"
  fi
}

# Every script there is, as a user finds them.
scripts=()
for f in "$here"/scripts/*; do
  [ -f "$f" ] && [ -x "$f" ] && scripts+=("scripts/$(basename "$f")")
done
[ ${#scripts[@]} -ge 8 ] || complain "only ${#scripts[@]} scripts found: ${scripts[*]}"
# What the continuous integration runs.
scripts+=(.ci/run)

for script in "${scripts[@]}"; do
  for help in --help -h "no-such-thing --help"; do
    # shellcheck disable=SC2086 # the words of the case
    run "$script" $help
    [ "$rc" -eq 0 ] || complain "$script $help: exit code $rc, not 0"
    # The usage names the script and how it is called.
    grep -qE "^ +$script( |$)" <<<"$out" || {
      complain "$script $help: no usage line ('  $script ...')"
      sed 's/^/    /' <<<"$out"
    }
  done
  # A model first where the script wants one, so that the option is what
  # it refuses.
  if [ "$script" = scripts/demo ]; then
    run "$script" HUV72Z --no-such-option
    expected="$script: --no-such-option is not an option"$'\n'"$script HUV72Z --help lists the options"
  elif [ "$script" = scripts/screenshot ]; then
    run "$script" HUV72Z --no-such-option
    expected="$script: --no-such-option is not an option ($script --help lists the options)"
  else
    run "$script" --no-such-option
    expected="$script: --no-such-option is not an option ($script --help lists the options)"
  fi
  [ "$rc" -eq 2 ] || complain "$script --no-such-option: exit code $rc, not 2"
  if [ "$out" != "$expected" ]; then
    complain "$script --no-such-option: printed"
    sed 's/^/    /' <<<"$out"
  fi
done

# refused LINE COMMAND...: exit code 2 and exactly LINE.
refused() {
  local line="$1"
  shift
  run "$@"
  [ "$rc" -eq 2 ] || complain "$*: exit code $rc, not 2"
  if [ "$out" != "$line" ]; then
    complain "$*: printed"
    sed 's/^/    /' <<<"$out"
    echo "  expected"
    echo "    $line"
  fi
}

# Each script's own refusals: the command line, and the one line it says.
while IFS='|' read -r command line; do
  # shellcheck disable=SC2086 # the command's words
  refused "$line" $command
done <<'EOF'
scripts/run extra|scripts/run: 'extra' is not an option (scripts/run --help lists the options)
scripts/test --keep-going|scripts/test: --keep-going is not an option (scripts/test --help lists the options)
scripts/install-deps --dev --all|scripts/install-deps: --all is not an option (scripts/install-deps --help lists the options)
scripts/fuzz 0|scripts/fuzz: the seconds of each target need a whole number above 0 such as 20, not '0' (scripts/fuzz --help lists the options)
scripts/fuzz 1.5 settings|scripts/fuzz: the seconds of each target need a whole number above 0 such as 20, not '1.5' (scripts/fuzz --help lists the options)
scripts/fuzz 30 settings setings|scripts/fuzz: 'setings' is not a fuzz target (scripts/fuzz --help lists the options)
scripts/bench jot_decode_bench jot_bench|scripts/bench: 'jot_bench' is not a benchmark (scripts/bench --help lists the options)
scripts/screenshot|scripts/screenshot: which model? One of ORM310, ORM311B, ORM420, ORM460, WEL310, DRX725, JOT310, HUV72Z (scripts/screenshot --help lists the options)
scripts/screenshot JOT31|scripts/screenshot: unknown model 'JOT31' (scripts/screenshot --help lists the options)
scripts/screenshot JOT310 jot.png --size big|scripts/screenshot: --size needs a screen size WxH such as 1600x900, not 'big' (scripts/screenshot --help lists the options)
scripts/screenshot JOT310 --settle|scripts/screenshot: --settle needs a number of seconds such as 2 (scripts/screenshot --help lists the options)
scripts/screenshot JOT310 /nonexistent/shots/jot.png|scripts/screenshot: cannot save the picture as /nonexistent/shots/jot.png: there is no folder /nonexistent/shots (scripts/screenshot --help lists the options)
scripts/demo|scripts/demo: which model? One of ORM310, ORM311B, ORM420, ORM460, WEL310, DRX725, JOT310, HUV72Z (scripts/demo --help lists the options)
scripts/demo --bogus|scripts/demo: --bogus is not an option (scripts/demo --help lists the options)
scripts/demo --keep FOO --speed 20|scripts/demo: unknown model 'FOO' (scripts/demo --help lists the options)
scripts/demo --speed 20|scripts/demo: which model? --speed is a simulator option of DRX725 (scripts/demo --help lists the options)
EOF

# A picture that could not be saved is named before anything is built.
refused "scripts/screenshot: cannot save the picture as $here/scripts: that is a folder (scripts/screenshot --help lists the options)" \
  scripts/screenshot HUV72Z scripts

# One argument that holds two names is none of them (two names that stand
# side by side in the script's own list, as a lookup in the list's text
# would find them).
refused "scripts/fuzz: 'jot_cal_file jot_cal_loader' is not a fuzz target (scripts/fuzz --help lists the options)" \
  scripts/fuzz "jot_cal_file jot_cal_loader"
refused "scripts/fuzz: 'settings text' is not a fuzz target (scripts/fuzz --help lists the options)" \
  scripts/fuzz 30 "settings text"
refused "scripts/bench: 'jot_decode_bench jot_streaming_bench' is not a benchmark (scripts/bench --help lists the options)" \
  scripts/bench "jot_decode_bench jot_streaming_bench"
refused "scripts/screenshot: unknown model 'ORM310 ORM311B' (scripts/screenshot --help lists the options)" \
  scripts/screenshot "ORM310 ORM311B"
refused "scripts/demo: unknown model 'JOT310 HUV72Z' (scripts/demo --help lists the options)" \
  scripts/demo "JOT310 HUV72Z"

# What --help adds: the names the arguments take.
run scripts/fuzz --help
grep -qE '^Targets: .*\bsettings\b' <<<"$out" || complain "scripts/fuzz --help: the targets are not listed"
run scripts/bench --help
grep -qE '^Benchmarks: .*\bjot_decode_bench\b' <<<"$out" || complain "scripts/bench --help: the benchmarks are not listed"
# The launcher that scripts/demo runs, run by hand: --help is no mistake.
run "$build/tests/sim/velk_sim_launcher" --help
[ "$rc" -eq 0 ] && grep -q '^usage: ' <<<"$out" || complain "velk_sim_launcher --help: exit code $rc, printed $out"
# The usage comes whole, however the script is called: from its folder too.
run bash -c "cd scripts && ./test --help"
grep -q 'VELK_FUZZ_SECONDS' <<<"$out" || complain "./test --help from scripts/: printed $out"
# .ci/run names what it runs and what scripts/test takes from the
# environment, and names itself wherever it is called from.
run .ci/run --help
grep -q 'scripts/test' <<<"$out" && grep -q 'VELK_JOBS' <<<"$out" && grep -q 'VELK_FUZZ_SECONDS' <<<"$out" ||
  complain ".ci/run --help: scripts/test or its variables not named: $out"
refused ".ci/run: --all is not an option (.ci/run --help lists the options)" bash -c "cd .ci && ./run --all"

if [ "$failed" = 0 ]; then
  echo "${#scripts[@]} scripts answer --help and refuse what they do not take, before any build"
fi
exit "$failed"
