#!/usr/bin/env bash
# Rewrites paths after files moved: every occurrence of the path prefix OLD
# (an include, a CMake path, a path in the docs) becomes NEW.
#
#   scripts/dev/rewrite_includes.sh OLD NEW [FILE...]
#   scripts/dev/rewrite_includes.sh --moved [FILE...]
#   scripts/dev/rewrite_includes.sh --help   (prints this; -h too)
#
# The first form rewrites one prefix; `--moved` rewrites every move the tree
# has had, as listed in scripts/dev/moved_paths.txt (run it on files written
# before a move was merged). Without FILEs it rewrites every tracked text
# file. A prefix matches only where a path starts ("tests/physics/x.h" is not
# "physics/x.h"), and already-rewritten files are left as they are.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

# The header comment above is the help.
. "$(dirname "${BASH_SOURCE[0]}")/../script_options.sh"
usage() {
  script_help >&2
  exit 2
}
# A word starting with '-' is no path to rewrite: only --moved, first.
first=yes
for word in "$@"; do
  case "$word" in
    -h|--help) script_help; exit 0 ;;
    --moved) [ "$first" = yes ] || { echo "rewrite_includes: --moved comes first" >&2; usage; } ;;
    -*) echo "rewrite_includes: unknown option $word" >&2; usage ;;
  esac
  first=no
done

pairs=()
if [ "${1:-}" = "--moved" ]; then
  shift
  while read -r old new; do
    case "$old" in ''|'#'*) continue ;; esac
    pairs+=("$old" "$new")
  done <"$root/scripts/dev/moved_paths.txt"
elif [ $# -ge 2 ]; then
  pairs=("$1" "$2")
  shift 2
else
  usage
fi

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  # Tracked text files only (grep -I skips binary seeds and pictures).
  mapfile -t files < <(cd "$root" && git ls-files | while read -r f; do
    case "$f" in scripts/dev/*) continue ;; esac  # the list of moves itself
    [ -f "$f" ] && grep -qI . "$f" 2>/dev/null && echo "$root/$f"
  done)
fi
# Only files holding an old prefix are written (the others keep their times,
# so a build after the rewrite compiles only what changed).
patterns=()
for ((i = 0; i < ${#pairs[@]}; i += 2)); do patterns+=(-e "${pairs[i]}"); done
mapfile -t files < <(grep -lF "${patterns[@]}" -- "${files[@]}" 2>/dev/null || true)
[ ${#files[@]} -eq 0 ] && exit 0

# One perl pass per file for all pairs; a file without any OLD is untouched.
QF_PAIRS=$(printf '%s\n' "${pairs[@]}") perl -0777 -i -pe '
  BEGIN { @p = split /\n/, $ENV{QF_PAIRS}; }
  for (my $i = 0; $i < @p; $i += 2) {
    my ($old, $new) = ($p[$i], $p[$i + 1]);
    s{(?<![\w./-])\Q$old\E}{$new}g;
  }' "${files[@]}"
