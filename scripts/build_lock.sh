# shellcheck shell=bash
# One build of a tree at a time, sourced by every script that configures
# and builds a tree:
#   build_locked TREE COMMAND...
#       runs COMMAND (a program, or a shell function that configures and
#       builds TREE) holding an exclusive lock on the file .velk-build.lock
#       inside TREE, and returns COMMAND's exit code.  Two scripts that build
#       the same tree, such as scripts/run and scripts/demo in build/release,
#       would otherwise write the same files at the same moment.  When
#       another build holds the lock it says so in one line and waits for it.
# The lock lives on a descriptor of a subshell, so that it is released as
# soon as COMMAND ends (or the script is stopped), and nothing started after
# the build, such as the program itself, inherits it.
build_locked() {
  local tree="$1" shown
  shift
  mkdir -p "$tree"
  shown="$(cd "$tree" && pwd)"
  shown="${shown#"$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"/}"
  (
    exec 9>>"$tree/.velk-build.lock"
    if ! flock -n 9; then
      echo "scripts/$(basename "$0"): waiting for another build of $shown to finish" >&2
      flock 9
    fi
    "$@"
  )
}
