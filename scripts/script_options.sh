# Sourced by the project's scripts: a script's header comment is its help,
# and the options every script answers before it installs, builds or runs
# anything.

# The header comment of the script that was run, without its '#'.
script_help() { awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; }

# script_options NAME WORD...: -h or --help prints the help and exits 0; any
# other word starting with '-' is refused with the help on stderr and
# status 2. The first such word decides; a script passes the words that may
# hold options.
script_options() {
  local name=$1 word
  shift
  for word in "$@"; do
    case "$word" in
      -h|--help) script_help; exit 0 ;;
      -*) { echo "$name: unknown option $word"; script_help; } >&2; exit 2 ;;
    esac
  done
}
