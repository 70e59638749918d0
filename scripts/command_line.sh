# shellcheck shell=bash
# What the scripts in scripts/ (and .ci/run) do with their command line,
# sourced by each
# (scripts/demo complains about a model's options in its own two lines):
#   script_usage             prints the comment block at the head of the
#                            script, its usage
#   script_refuse ARGUMENT   an argument the script does not take: one line
#                            naming it, then exit code 2
#   script_complain TEXT     any other complaint about the command line: one
#                            line, then exit code 2
#   script_no_arguments "$@" for the scripts that take none: --help or -h
#                            prints the usage (exit code 0), anything else is
#                            refused
#   script_is_one_of WORD NAME...
#                            whether WORD is one of the NAMEs, compared whole:
#                            one argument holding two names ("a b") is
#                            neither
# Every script reads its command line first, before it installs or builds
# anything.  The script is named by its folder and name, as it is called
# from the top of the tree ("scripts/run", ".ci/run"), from wherever it was
# called.
script_name="$(basename "$(cd "$(dirname "$0")" && pwd)")/$(basename "$0")"

script_usage() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; }

script_complain() {
  echo "$script_name: $1 ($script_name --help lists the options)" >&2
  exit 2
}

script_refuse() {
  if [ "${1#-}" != "$1" ]; then
    script_complain "$1 is not an option"
  fi
  script_complain "'$1' is not an option"
}

script_no_arguments() {
  for a in "$@"; do
    case "$a" in
      -h | --help) script_usage; exit 0 ;;
    esac
  done
  [ $# -eq 0 ] || script_refuse "$1"
}

script_is_one_of() {
  local word="$1" name
  shift
  for name in "$@"; do
    [ "$name" != "$word" ] || return 0
  done
  return 1
}
