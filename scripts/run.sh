#!/usr/bin/env bash
# Builds the optimised game and runs it: headless by default (300 frames on
# the virtual clock under a scripted walk round the level, each written as
# PNG, each frame's time printed, then a summary of the soldiers and their
# AI entities), or with --window and a display, in a window on the screen
# until Escape, writing no picture unless a png folder is named. --frames
# gives the number of headless frames; --no-png writes no pictures, which
# times the game alone.
#   scripts/run.sh [--window] [--frames <n>] [--no-png] [png folder]
#   scripts/run.sh --help
set -euo pipefail
# A relative png folder is the user's, from where the script was run.
caller=$PWD
cd "$(dirname "$0")/.."
usage="usage: scripts/run.sh [--window] [--frames <n>] [--no-png] [png folder]"
help="$usage
Builds the optimised game in build/release and runs it in the content folder
the build made: headless by default, under a scripted walk round the level,
printing each frame's time and then a summary of the soldiers.
  --window      play in a window on the screen until Escape (needs a display;
                without one the game says so and runs headless)
  --frames <n>  the number of headless frames, 1 to 100000 (default 300); in a
                window the game plays until Escape
  --no-png      write no pictures, which times the game alone (no png folder
                may follow)
  png folder    where each frame is written as PNG (headless, by default
                build/release/game_frames; in a window no picture is
                written unless a png folder is named); a relative one is
                taken from the folder the script is run in; the
                frame_NNNNN.png files an earlier run left there are removed
                at the first frame, nothing else
  -h, --help    print this help and exit"
# What was wrong, then the usage line: status 2, before anything is
# installed or built.
refuse() { { echo "run: $1"; echo "$usage"; } >&2; exit 2; }
options=()
pictures=yes
window=no
frames_given=no
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) echo "$help"; exit 0 ;;
    # Each option once: the game refuses a repeated one, but only after the
    # build.
    --window)
      [ "$window" = no ] || refuse "--window given twice"
      options+=(--window); window=yes; shift ;;
    --frames)
      [ "$frames_given" = no ] || refuse "--frames given twice"
      frames_given=yes
      [ $# -gt 1 ] || refuse "--frames takes a whole number from 1 to 100000: none follows"
      # The game's own rule (a whole number from 1 to 100000, read as strtol
      # reads it), checked here so that a mistyped count is told before
      # anything is installed or built. Blanks, a plus sign and leading
      # zeros go first, so that a long number cannot overflow the test.
      count=$2
      digits=${count#"${count%%[![:space:]]*}"}
      digits=${digits#+}
      digits=${digits#"${digits%%[!0]*}"}
      if ! [[ "$digits" =~ ^[0-9]{1,6}$ ]] || [ "$digits" -gt 100000 ]; then
        refuse "--frames takes a whole number from 1 to 100000: $count"
      fi
      options+=(--frames "$count"); shift 2 ;;
    --no-png)
      [ "$pictures" = yes ] || refuse "--no-png given twice"
      pictures=no; shift ;;
    -*) refuse "unknown option $1" ;;
    *) break ;;
  esac
done
# Refused before the build: a misplaced option, more than one folder, or a
# folder with --no-png would otherwise be dropped or taken for the folder
# without a word; an empty folder name is no folder.
for word in "${@:2}"; do
  [[ "$word" != -* ]] || refuse "options come before the png folder: $word"
done
[ $# -le 1 ] || refuse "too many words: $2"
if [ $# -eq 1 ]; then
  [ "$pictures" = yes ] || refuse "--no-png takes no png folder: $1"
  [ -n "$1" ] || refuse '"" is no folder name'
fi
bash scripts/deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQF_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
# Headless, the frames go to the default folder unless another is named; in
# a window only a named folder is written (every frame of a long play
# would otherwise fill the disk without a word).
folder=()
if [ $# -eq 1 ]; then
  folder=("$(cd "$caller" && realpath -m -- "$1")")
elif [ "$pictures" = yes ] && [ "$window" = no ]; then
  folder=("$(realpath -m "$build/game_frames")")
fi
# The game runs in the content folder the build made (config.xml, the
# level, the soldiers, the AI data, the font and the pictures).
exec "$build/demo/qf_skirmhold" "${options[@]}" "$build/content" "${folder[@]}"
