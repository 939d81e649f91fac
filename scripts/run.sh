#!/usr/bin/env bash
# Builds the optimised game and runs it: headless by default (300 frames on
# the virtual clock under a scripted walk round the level, each written as
# PNG, each frame's time printed with its split by subsystem), or with
# --window and a display, in a window on the screen until Escape.
#   scripts/run.sh [--window] [png folder]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQF_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
window=()
if [ "${1:-}" = "--window" ]; then
  window=(--window)
  shift
fi
frames="$(realpath -m "${1:-$build/game_frames}")"
# The game runs in the content folder the build made (config.xml, the
# level, the soldier, the font and the pictures).
exec "$build/tools/framework_game/qf_framework_game" "${window[@]}" "$build/content" "$frames"
