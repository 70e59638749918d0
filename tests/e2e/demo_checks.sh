# What the shell tests of scripts/demo share; sourced once `here` (the
# source tree) is set.  The demonstration runs offscreen with SDL's dummy
# audio driver.
#   complain MESSAGE                 a failure, said; the test exits with $failed
#   expect_lines "COMMAND..." FIRST SECOND
#                                    runs the command (words split on blanks,
#                                    from the source tree) and expects exit
#                                    code 2 and exactly those two lines; a
#                                    command that goes on running (one that
#                                    took the bad option) is stopped after
#                                    60 s, with exit code 124
export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=dummy
failed=0
complain() {
  echo "FAILED: $*"
  failed=1
}

expect_lines() {
  local command="$1" first="$2" second="$3" out rc
  # shellcheck disable=SC2086 # the command's words
  out="$(cd "$here" && timeout -k 5 60 $command 2>&1 </dev/null)"
  rc=$?
  [ "$rc" -eq 2 ] || complain "$command: exit code $rc, not 2"
  if [ "$out" != "$first"$'\n'"$second" ]; then
    complain "$command: printed"
    sed 's/^/    /' <<<"$out"
    echo "  expected"
    printf '    %s\n    %s\n' "$first" "$second"
  fi
}
