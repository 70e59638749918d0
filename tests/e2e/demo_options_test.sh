#!/usr/bin/env bash
# Bad command lines of scripts/demo, for the demonstration's own options and
# for each kind of simulator (the pseudo-terminal ones and the launcher's):
# exit code 2 and exactly two lines on the terminal, the one that names the
# bad option and what it takes, and where the model's options are listed;
# no usage text with the simulators' internal options.  The simulators run
# alone name themselves in the same two lines.
#   demo_options_test.sh BUILD_DIR
set -uo pipefail
build="$1"
here="$(cd "$(dirname "$0")/../.." && pwd)"
export VELK_DEMO_BUILD="$build"
# shellcheck source=demo_checks.sh
. "$(dirname "$0")/demo_checks.sh"

# The demonstration's own checks.
expect_lines "scripts/demo HUV72Z DRX725" \
  "scripts/demo: one model at a time: HUV72Z, not also DRX725" "scripts/demo HUV72Z --help lists the options"
expect_lines "scripts/demo JOT310 --seconds soon" \
  "scripts/demo: --seconds needs a positive number of seconds such as 30, not 'soon'" \
  "scripts/demo JOT310 --help lists the options"
expect_lines "scripts/demo --keep WEL310 --seconds" \
  "scripts/demo: --seconds needs a positive number of seconds such as 30" "scripts/demo WEL310 --help lists the options"
# 0 would be a run without an end.
expect_lines "scripts/demo HUV72Z --seconds 0" \
  "scripts/demo: --seconds needs a positive number of seconds such as 30, not '0'" \
  "scripts/demo HUV72Z --help lists the options"
expect_lines "scripts/demo JOT310 --com 3" \
  "scripts/demo: --com is set by the demonstration itself" "scripts/demo JOT310 --help lists the options"
expect_lines "scripts/demo WEL310 --auto" \
  "scripts/demo: --auto is for the signature analysers (ORM310, ORM311B, ORM420, ORM460)" \
  "scripts/demo WEL310 --help lists the options"
expect_lines "scripts/demo HUV72Z --store" \
  "scripts/demo: --store is for the picoammeter and the curve tracer (JOT310, DRX725)" \
  "scripts/demo HUV72Z --help lists the options"

# The simulators on a pseudo-terminal: an unknown option, a value that is
# not a number, one out of range, one not among the choices.
expect_lines "scripts/demo HUV72Z --bogus" \
  "scripts/demo: --bogus is not an option" "scripts/demo HUV72Z --help lists the options"
expect_lines "scripts/demo HUV72Z --adc 600:400" \
  "scripts/demo: --adc needs a value from 0 to 65535 such as 512, or a ramp FROM:TO:STEP such as 400:600:1, not '600:400'" \
  "scripts/demo HUV72Z --help lists the options"
expect_lines "scripts/demo JOT310 --leak abc" \
  "scripts/demo: --leak needs a current in amperes such as 123.45e-6, not 'abc'" \
  "scripts/demo JOT310 --help lists the options"
expect_lines "scripts/demo DRX725 --dut banana" \
  "scripts/demo: --dut needs transistor, resistor, open or link, not 'banana'" \
  "scripts/demo DRX725 --help lists the options"
expect_lines "scripts/demo DRX725 --speed 0" \
  "scripts/demo: --speed needs a factor from 0.001 to 1000 such as 20, not '0'" \
  "scripts/demo DRX725 --help lists the options"
expect_lines "scripts/demo DRX725 --beta" \
  "scripts/demo: --beta needs a gain above 0 such as 100" "scripts/demo DRX725 --help lists the options"

# The launcher's instruments.
expect_lines "scripts/demo WEL310 --volts" \
  "scripts/demo: --volts needs a voltage in volts RMS from 0 to 1000 such as 230" \
  "scripts/demo WEL310 --help lists the options"
expect_lines "scripts/demo WEL310 --hz 5O" \
  "scripts/demo: --hz needs a frequency in hertz from 1 to 1000 such as 50, not '5O'" \
  "scripts/demo WEL310 --help lists the options"
expect_lines "scripts/demo ORM420 --part fuse" \
  "scripts/demo: --part needs resistor, diode, capacitor, short or open, not 'fuse'" \
  "scripts/demo ORM420 --help lists the options"
expect_lines "scripts/demo ORM310 extra" \
  "scripts/demo: 'extra' is not an option" "scripts/demo ORM310 --help lists the options"
expect_lines "scripts/demo ORM310 --auto --probe settled" \
  "scripts/demo: --auto needs the walking probe (--probe walk)" "scripts/demo ORM310 --help lists the options"

# Run alone, the programs speak for themselves.
sims="$build/tests/sim"
expect_lines "$sims/jot_sim_main --frame-ms -3" \
  "jot_sim_main: --frame-ms needs a frame period in ms from 0 to 60000 such as 100 (0: as the program sets), not '-3'" \
  "jot_sim_main --help lists the options"
expect_lines "$sims/velk_sim_launcher --instrument wel310 --amps" \
  "velk_sim_launcher: --amps needs a current in amperes RMS from 0 to 50 such as 5" \
  "velk_sim_launcher --list lists the options"
expect_lines "$sims/velk_sim_launcher --instrument wel310 --seconds 0.0" \
  "velk_sim_launcher: --seconds needs a positive number of seconds such as 30, not '0.0'" \
  "velk_sim_launcher --list lists the options"
expect_lines "$sims/velk_sim_launcher --instrument nothing" \
  "velk_sim_launcher: --instrument needs silent, wel310 or orm, not 'nothing'" \
  "velk_sim_launcher --list lists the options"

if [ "$failed" = 0 ]; then
  echo "every bad option is named in one line"
fi
exit "$failed"
