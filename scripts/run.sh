#!/usr/bin/env bash
# Builds the optimised game and runs it: headless by default (300 frames on
# the virtual clock under a scripted walk round the level, each written as
# PNG, each frame's time printed, then a summary of the soldiers and their
# AI entities), or with --window and a display, in a window on the screen
# until Escape. --frames gives the number of headless frames; --no-png
# writes no pictures, which times the game alone.
#   scripts/run.sh [--window] [--frames <n>] [--no-png] [png folder]
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/run.sh [--window] [--frames <n>] [--no-png] [png folder]"
options=()
pictures=yes
while [ $# -gt 0 ]; do
  case "$1" in
    --window) options+=(--window); shift ;;
    --frames) options+=(--frames "${2:-}"); shift 2 || shift ;;
    --no-png) pictures=no; shift ;;
    *) break ;;
  esac
done
# Refused before the build: an unknown or misplaced option, more than one
# folder, or a folder with --no-png would otherwise be dropped or taken for
# the folder without a word.
if [ $# -gt 1 ] || { [ $# -eq 1 ] && { [ "$pictures" = no ] || [[ "$1" == -* ]]; }; }; then
  echo "$usage" >&2
  exit 2
fi
bash scripts/deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQF_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
folder=()
if [ "$pictures" = yes ]; then
  folder=("$(realpath -m "${1:-$build/game_frames}")")
fi
# The game runs in the content folder the build made (config.xml, the
# level, the soldiers, the AI data, the font and the pictures).
exec "$build/demo/qf_skirmhold" "${options[@]}" "$build/content" "${folder[@]}"
