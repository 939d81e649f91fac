#!/usr/bin/env bash
# Builds the optimised program and runs it: headless, writing PNG, or with
# --window and a display, in a window on the screen (Escape quits).
#   scripts/run.sh [--window] [png path]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQF_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
# The engine on the Direct3D 9 driver: a few frames, the last one as PNG.
window=()
if [ "${1:-}" = "--window" ]; then
  window=(--window)
  shift
fi
"$build/tools/first_frames/qf_first_frames" "${window[@]}" "${1:-$build/last_frame.png}"
# The level the build generated, read as the game reads it.
"$build/tools/level_info/qf_level_info" "$build/content/models/arena.qfw"
# The same level drawn from a camera walking round the yard while crates fall
# and come to rest in front of it: PNG frames and their times (48 frames, so
# that the round ends on the crates at rest).
exec "$build/tools/level_view/qf_level_view" "$build/content/models/arena.qfw" "${2:-$build/level_frames}" 48
