#!/usr/bin/env bash
# Checks scripts/run.sh's command line: the help says every option and
# exits 0; a command line it cannot take is refused with what was wrong and
# the usage line, status 2, before anything is installed or built; the game
# gets the png folder only when one is due, a relative one taken from where
# the script was run. Where the script would install, build and play, it
# runs in a copy of the tree whose set-up, cmake and game are stand-ins
# that only write down how they were called, from a folder outside it.
# Writes its own result in the form GoogleTest's report takes, where the
# test command counts it.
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
  # The count is the headless run's: a window plays until Escape.
  check "'$asked' says --frames is for headless runs" 1 \
    "$(tr '\n' ' ' <<<"$output" | grep -c -- "--frames <n>  the number of headless frames, 1 to 100000 (default 300); in a *window the game plays until Escape")"
  # A named folder loses the frames an earlier run left there: said.
  check "'$asked' says a png folder's earlier frames are removed" 1 \
    "$(tr -s '\n ' '  ' <<<"$output" | grep -c -- "the frame_NNNNN.png files an earlier run left there are removed at the first frame, nothing else")"
done

# The stand-in tree: scripts/run.sh as it is, a set-up and a cmake that
# log their calls, and a game that logs its arguments one a line. The user
# runs it from a folder of his own beside the tree, as
# "bash ../game/scripts/run.sh".
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
stand_in=$scratch/game
user=$scratch/elsewhere
mkdir -p "$stand_in/scripts" "$stand_in/bin" "$stand_in/build/release/demo" "$user"
cp "$source_dir/scripts/run.sh" "$stand_in/scripts/run.sh"
printf '#!/usr/bin/env bash\necho deps >>"%s/calls"\n' "$stand_in" >"$stand_in/scripts/deps.sh"
printf '#!/usr/bin/env bash\necho cmake "$@" >>"%s/calls"\n' "$stand_in" >"$stand_in/bin/cmake"
printf '#!/usr/bin/env bash\nprintf "%%s\\n" "$@" >"%s/game"\n' "$stand_in" \
  >"$stand_in/build/release/demo/qf_skirmhold"
chmod +x "$stand_in/bin/cmake" "$stand_in/build/release/demo/qf_skirmhold"
run_stand_in() {  # run_stand_in <arguments...>: status; stderr in $stand_in/error
  rm -f "$stand_in/calls" "$stand_in/game"
  (cd "$user" && PATH="$stand_in/bin:$PATH" bash ../game/scripts/run.sh "$@" >/dev/null 2>"$stand_in/error")
}

# Refused before anything is installed or built: what was wrong in one
# line, then the usage line, status 2. A frame count is the game's (a whole
# number, 1 to 100000); '' is an empty word (an empty folder name).
count_rule="--frames takes a whole number from 1 to 100000"
for row in "--bogus|unknown option --bogus" "-x|unknown option -x" "-|unknown option -" \
           "-x --help|unknown option -x" "one two|too many words: two" "one two three|too many words: two" \
           "--no-png folder|--no-png takes no png folder: folder" \
           "folder --help|options come before the png folder: --help" \
           "folder two --window|options come before the png folder: --window" \
           "--frames abc|$count_rule: abc" "--frames 0|$count_rule: 0" "--frames -5|$count_rule: -5" \
           "--frames 100001|$count_rule: 100001" "--frames 1e3|$count_rule: 1e3" \
           "--frames|$count_rule: none follows" "--window --frames|$count_rule: none follows" \
           "--frames 000|$count_rule: 000" "--frames 99999999999999999999|$count_rule: 99999999999999999999" \
           "--frames 5x|$count_rule: 5x" "--window --window|--window given twice" \
           "--frames 5 --frames 6|--frames given twice" "--no-png --no-png|--no-png given twice" \
           "''|\"\" is no folder name" "--window ''|\"\" is no folder name"; do
  refused=${row%%|*}
  eval "run_stand_in $refused"
  status=$?
  check "'$refused': exit status" 2 "$status"
  check "'$refused': what was wrong, then the usage line" "run: ${row#*|}
$usage" "$(cat "$stand_in/error")"
  check "'$refused': nothing installed or built" "" "$(cat "$stand_in/calls" 2>/dev/null)"
  check "'$refused': no game run" no "$([ -e "$stand_in/game" ] && echo yes || echo no)"
done

# What the game is given. Headless, the frames go to the default folder or
# the one named; in a window only to a named one; --no-png names none. The
# set-up and the build come first. The counts the game takes pass as given.
# The script's own variables, set in the environment, change nothing.
export frames_given=yes window=yes pictures=no
# A relative png folder is the user's: from the folder he ran the script
# in, not the tree's root the script moves to.
frames_folder=$(realpath -m "$stand_in/build/release/game_frames")
named=$(realpath -m "$user/shots")
content=build/release/content
for row in "|$content|$frames_folder" \
           "--window|--window|$content" \
           "--window shots|--window|$content|$named" \
           "shots|$content|$named" \
           "shots/deeper/..|$content|$named" \
           "../game/shots|$content|$(realpath -m "$stand_in/shots")" \
           "$scratch/absolute|$content|$(realpath -m "$scratch/absolute")" \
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
