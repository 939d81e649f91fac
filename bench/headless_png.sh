#!/usr/bin/env bash
# The headless run's cost of writing its frames: the game's scripted walk on
# two cores, with its PNG frames and without, run alternately (so that a
# change in the machine's load falls on both alike), each run's wall time
# per frame and the ratio of the medians, with the machine's load before
# and after.
#   bench/headless_png.sh [rounds (5)] [frames (300)]
#   bench/headless_png.sh --help   (prints this; -h too)
# QF_BENCH_CORES chooses the two cores (default: the first two this shell
# may use); QF_BENCH_BUILD the optimised build folder (default build/release,
# built here as scripts/run.sh builds it).
set -euo pipefail
# The header comment above is the help.
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/script_options.sh"
script_options headless_png "$@"
cd "$(dirname "$0")/.."
rounds="${1:-5}"
frames="${2:-300}"
build="${QF_BENCH_BUILD:-build/release}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQF_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target qf_skirmhold qf_demo_content >/dev/null
cores="${QF_BENCH_CORES:-}"
if [ -z "$cores" ]; then
  # The affinity list ("0-7", "0,2,4-5"): its first two cores.
  cores="$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
           awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); ++c) print c }' | head -2 | paste -sd,)"
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
program="$build/demo/qf_skirmhold"
content="$build/content"

# One run: its wall time in seconds per frame, and the program's own mean
# frame time (ms) as it printed it.
run() {
  local pngs="$1" out="$scratch/out.txt" start end
  rm -rf "$scratch/frames"
  start="$(date +%s.%N)"
  if [ "$pngs" = png ]; then
    taskset -c "$cores" "$program" "$content" "$scratch/frames" "$frames" >"$out"
  else
    taskset -c "$cores" "$program" --frames "$frames" "$content" >"$out"
  fi
  end="$(date +%s.%N)"
  local printed
  printed="$(sed -n 's/^[0-9]* frames, \([0-9.]*\) ms a frame.*/\1/p' "$out")"
  echo "$(awk -v s="$start" -v e="$end" -v n="$frames" 'BEGIN { print (e - s) * 1000 / n }') $printed"
}

echo "load before: $(uptime)"
echo "cores: $cores; $frames frames a run; $rounds rounds, each with PNGs, then without"
with=()
without=()
for ((r = 1; r <= rounds; ++r)); do
  read -r w wp <<<"$(run png)"
  read -r n np <<<"$(run none)"
  with+=("$w")
  without+=("$n")
  printf 'round %d: with PNGs %6.2f ms a frame (printed %s), without %6.2f ms (printed %s), ratio %.2f\n' \
         "$r" "$w" "$wp" "$n" "$np" "$(awk -v a="$w" -v b="$n" 'BEGIN { print a / b }')"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mw="$(median "${with[@]}")"
mn="$(median "${without[@]}")"
printf 'median: with PNGs %.2f ms a frame, without %.2f ms, ratio %.2f\n' "$mw" "$mn" "$(awk -v a="$mw" -v b="$mn" 'BEGIN { print a / b }')"
echo "load after: $(uptime)"
