#!/usr/bin/env bash
# scripts/demo MODEL --help, for every model and with --help before or after
# the model: exit code 0, the demonstration's own options, and every option
# that the model's simulator itself lists (less those the demonstration
# sets), but not the voltage reference's commands on standard input.  With a
# model it does not know, --help prints the usage all the same (exit code
# 0), as every script does with --help beside an argument it would refuse.
# The curve tracer's help does not promise the "receive ring full" lines of
# --speed 20 --store: whether they come depends on the machine.
#   demo_help_test.sh BUILD_DIR
set -uo pipefail
build="$1"
here="$(cd "$(dirname "$0")/../.." && pwd)"
sims="$build/tests/sim"
# Nothing is built for --help; should it try, it finds this tree.
export VELK_DEMO_BUILD="$build"
# shellcheck source=demo_checks.sh
. "$(dirname "$0")/demo_checks.sh"

# The options a simulator lists in its own usage text.
usage_options() { grep -oE '^ +--[a-z-]+' | tr -d ' ' | sort -u; }
launcher_options() {
  "$sims/velk_sim_launcher" --list | awk -v name="$1" '$1 == name { getline; print }' |
    grep -oE -- '--[a-z-]+' | sort -u
}

for model in ORM310 ORM311B ORM420 ORM460 WEL310 DRX725 JOT310 HUV72Z; do
  case "$model" in
    ORM*) expected="$(launcher_options orm)" ;;
    WEL310) expected="$(launcher_options wel310)" ;;
    DRX725) expected="$("$sims/drx_sim_main" --help 2>&1 | usage_options)" ;;
    JOT310) expected="$("$sims/jot_sim_main" --help 2>&1 | usage_options)" ;;
    HUV72Z) expected="$("$sims/huv_sim_main" --help 2>&1 | usage_options)" ;;
  esac
  [ -n "$expected" ] || complain "$model: no simulator options found"
  for placement in after before; do
    if [ "$placement" = after ]; then
      out="$("$here/scripts/demo" "$model" --help 2>&1)"
    else
      out="$("$here/scripts/demo" --help "$model" 2>&1)"
    fi
    rc=$?
    [ "$rc" -eq 0 ] || complain "$model ($placement): exit code $rc"
    for option in --seconds --until-readings --store --keep $expected; do
      case "$option" in --com | --path-file | --demo-table) continue ;; esac
      grep -qE -- "^ +$option( |$)" <<<"$out" || complain "$model ($placement): $option is not listed"
    done
    if grep -qE 'hangup|replug|standard input' <<<"$out"; then
      complain "$model ($placement): lists commands the demonstration cannot take"
    fi
  done
done
for placement in after before; do
  if [ "$placement" = after ]; then
    out="$("$here/scripts/demo" FOO --help 2>&1)"
  else
    out="$("$here/scripts/demo" --help FOO 2>&1)"
  fi
  rc=$?
  [ "$rc" -eq 0 ] || complain "FOO --help ($placement): exit code $rc, not 0"
  grep -qxE ' +scripts/demo MODEL \[options\]' <<<"$out" || complain "FOO --help ($placement): no usage, printed $out"
done
out="$("$here/scripts/demo" DRX725 --help 2>&1 | tr -s ' \n' ' ')"
grep -qE 'log[.]txt may say "receive ring full"' <<<"$out" ||
  complain "DRX725 --help: the receive ring full lines are promised, or not named: $out"
if [ "$failed" = 0 ]; then
  echo "every model's help lists its options"
fi
exit "$failed"
