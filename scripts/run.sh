#!/usr/bin/env bash
# Builds the optimised program and runs it (headless unless told otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQF_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
exec "$build/tools/lifecycle/qf_lifecycle" "$@"
