#!/usr/bin/env bash
# Checks scripts/run.sh's command line: the help says every option and
# exits 0; a command line it cannot take is refused with the usage line and
# status 2 before anything is installed or built; the game gets the png
# folder only when one is due. Where the script would install, build and
# play, it runs in a copy of the tree whose set-up, cmake and game are
# stand-ins that only write down how they were called. Writes its own
# result in the form GoogleTest's report takes, where the test command
# counts it.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
usage="usage: scripts/run.sh [--window] [--frames <n>] [--no-png] [png folder]"

# shellcheck source=tests/scripts/checks.sh
source "$(dirname "$0")/checks.sh"

# The help, asked for either way and after another option.
for asked in "--help" "-h" "--window --help"; do
  # shellcheck disable=SC2086
  output=$(bash "$source_dir/scripts/run.sh" $asked 2>/dev/null)
  status=$?
  check "'$asked': exit status" 0 "$status"
  check "'$asked': the usage line first" "$usage" "$(head -n1 <<<"$output")"
  for option in "--window" "--frames <n>" "--no-png" "png folder" "-h, --help"; do
    check "'$asked' says what '$option' does" 1 "$(grep -c -- "^  $option  " <<<"$output")"
  done
done

# The stand-in tree: scripts/run.sh as it is, a set-up and a cmake that
# log their calls, and a game that logs its arguments one a line.
stand_in=$(mktemp -d)
trap 'rm -rf "$stand_in"' EXIT
mkdir -p "$stand_in/scripts" "$stand_in/bin" "$stand_in/build/release/demo"
cp "$source_dir/scripts/run.sh" "$stand_in/scripts/run.sh"
printf '#!/usr/bin/env bash\necho deps >>"%s/calls"\n' "$stand_in" >"$stand_in/scripts/deps.sh"
printf '#!/usr/bin/env bash\necho cmake "$@" >>"%s/calls"\n' "$stand_in" >"$stand_in/bin/cmake"
printf '#!/usr/bin/env bash\nprintf "%%s\\n" "$@" >"%s/game"\n' "$stand_in" \
  >"$stand_in/build/release/demo/qf_skirmhold"
chmod +x "$stand_in/bin/cmake" "$stand_in/build/release/demo/qf_skirmhold"
run_stand_in() {  # run_stand_in <arguments...>: status; stderr in $stand_in/error
  rm -f "$stand_in/calls" "$stand_in/game"
  PATH="$stand_in/bin:$PATH" bash "$stand_in/scripts/run.sh" "$@" >/dev/null 2>"$stand_in/error"
}

# Refused before anything is installed or built: the usage line alone,
# status 2. A frame count is the game's (a whole number, 1 to 100000); ''
# is an empty word (an empty folder name).
for refused in "--bogus" "one two" "--no-png folder" "folder --help" "-x" \
               "--frames abc" "--frames 0" "--frames -5" "--frames 100001" "--frames 1e3" "--frames" \
               "--window --frames" "--frames 000" "--frames 99999999999999999999" "--frames 5x" \
               "--window --window" "--frames 5 --frames 6" "--no-png --no-png" "''" "--window ''"; do
  eval "run_stand_in $refused"
  status=$?
  check "'$refused': exit status" 2 "$status"
  check "'$refused': the usage line" "$usage" "$(cat "$stand_in/error")"
  check "'$refused': nothing installed or built" "" "$(cat "$stand_in/calls" 2>/dev/null)"
  check "'$refused': no game run" no "$([ -e "$stand_in/game" ] && echo yes || echo no)"
done

# What the game is given. Headless, the frames go to the default folder or
# the one named; in a window only to a named one; --no-png names none. The
# set-up and the build come first. The counts the game takes pass as given.
# The script's own variables, set in the environment, change nothing.
export frames_given=yes window=yes pictures=no
frames_folder=$(realpath -m "$stand_in/build/release/game_frames")
named=$(realpath -m "$stand_in/shots")
content=build/release/content
for row in "|$content|$frames_folder" \
           "--window|--window|$content" \
           "--window shots|--window|$content|$named" \
           "shots|$content|$named" \
           "--no-png|$content" \
           "--window --no-png|--window|$content" \
           "--frames 100000|--frames|100000|$content|$frames_folder" \
           "--frames 1 --window|--frames|1|--window|$content" \
           "--frames 007|--frames|007|$content|$frames_folder" \
           "--frames +5|--frames|+5|$content|$frames_folder"; do
  arguments=${row%%|*}
  expected=$(tr '|' '\n' <<<"${row#*|}")
  # shellcheck disable=SC2086
  run_stand_in $arguments
  status=$?
  check "'$arguments': exit status" 0 "$status"
  check "'$arguments': the set-up and the build first" "deps" "$(head -n1 "$stand_in/calls" 2>/dev/null)"
  check "'$arguments': the game's arguments" "$expected" "$(cat "$stand_in/game" 2>/dev/null)"
done

end_checks
