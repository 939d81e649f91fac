#!/usr/bin/env bash
# Builds an earlier commit and today's tree side by side (Release, through
# ccache where it is installed)
# and runs the device's benchmarks of both alternately, printing for every
# throughput ("/s") and time (" ms", "_ms", or "ms_" first, as the physics
# pit's ms_per_step) counter the speed of today against the earlier build:
# > 1 is faster today, < 1 a regression.
#
#   bench/compare_commits.sh <commit> [rounds (3)] [cpus for taskset (0)]
#   bench/compare_commits.sh --help   (prints this; -h too)
#
# Both builds run today's benchmark sources where the earlier tree builds
# them (headers that have moved since are reached through forwarding
# headers), so a change of the benchmark never shows as a change of the
# device; where it does not build, the earlier commit's own benchmark runs
# and its line says "own" (compare only counters measured the same way).
# The earlier tree is a detached worktree under build/compare/<commit>/src,
# kept for the next run; today's benchmark files are copied into it, so
# `git worktree remove --force build/compare/<commit>/src` takes it away.
#
# Environment: QF_COMPARE_PROGRAMS (default: the device's benchmarks:
# geometry, fills and blends, vertex programs, the game-shaped frame, the
# fight frame), QF_COMPARE_FILTER (a --benchmark_filter for all of them),
# QF_COMPARE_REPETITIONS (repetitions of each benchmark in a run, whose
# median the run reports; 3), QF_COMPARE_MIN_TIME (seconds each benchmark
# runs for, Google Benchmark's own default if unset), QF_COMPARE_JOBS (build jobs, 4). Needs jq.
set -euo pipefail

# The header comment above is the help.
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/script_options.sh"
script_options compare_commits "$@"
if (($# < 1)); then
  script_help >&2
  exit 2
fi
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
base=$(git -C "$root" rev-parse --verify "$1^{commit}")
rounds=${2:-3}
cpus=${3:-0}
programs=${QF_COMPARE_PROGRAMS:-"d3d9_geometry d3d9_raster d3d9_vertex_shader game_frame demo_frame"}
filter=${QF_COMPARE_FILTER:-.}
jobs=${QF_COMPARE_JOBS:-4}
repetitions=${QF_COMPARE_REPETITIONS:-3}
command -v jq >/dev/null || { echo "compare_commits: needs jq (apt-get install jq)" >&2; exit 2; }

scratch=$root/build/compare/${base:0:10}
src=$scratch/src
compat=$scratch/compat
results=$scratch/results
mkdir -p "$scratch" "$results"
if [ ! -e "$src/.git" ]; then
  git -C "$root" worktree add --detach "$src" "$base" >/dev/null
fi

# The compiler cache only speeds the builds up: without it they compile
# directly. The empty launcher is also given to a folder an earlier run
# configured, where it clears a cached one that is no longer installed.
launcher=$(command -v ccache || true)
configure() {  # source folder, build folder, extra C++ flags
  local settings=()
  if [ ! -f "$2/build.ninja" ]; then
    settings=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DQF_TESTS=OFF -DQF_BENCH=ON
              -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" -DCMAKE_C_COMPILER_LAUNCHER="$launcher"
              -DCMAKE_CXX_FLAGS="$3")
  elif [ -z "$launcher" ]; then
    settings=(-DCMAKE_CXX_COMPILER_LAUNCHER= -DCMAKE_C_COMPILER_LAUNCHER=)
  else
    return 0
  fi
  cmake -S "$1" -B "$2" "${settings[@]}" >"$scratch/configure.log" 2>&1 ||
    { echo "compare_commits: configuring $1 failed, see $scratch/configure.log" >&2; exit 1; }
}

# A forwarding header for each include today's benchmark files name that
# the earlier tree holds under another folder: the file of the same name
# sharing the most leading folders with the path asked for.
forward_moved_headers() {
  local file include found best score
  for file in "$root"/bench/*.cpp "$root"/bench/*.h; do
    grep -ho '^#include "[^"]*"' "$file" | sed 's/^#include "\(.*\)"/\1/'
  done | sort -u | while read -r include; do
    [ -e "$src/$include" ] && continue
    best="" score=-1
    while read -r found; do
      [ -n "$found" ] || continue
      local common=0 a b
      IFS=/ read -ra a <<<"$include"
      IFS=/ read -ra b <<<"$found"
      while ((common < ${#a[@]} - 1 && common < ${#b[@]} - 1)) && [ "${a[common]}" = "${b[common]}" ]; do
        common=$((common + 1))
      done
      if ((common > score)); then best=$found score=$common; fi
    done < <(git -C "$src" ls-files | grep -E "(^|/)$(basename "$include" | sed 's/\./\\./g')\$" || true)
    if [ -n "$best" ]; then
      mkdir -p "$compat/$(dirname "$include")"
      printf '#pragma once\n#include "%s"\n' "$best" >"$compat/$include"
    fi
  done
}

echo "== building today's tree ($(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD -- . || echo ', with changes')) in build/bench"
configure "$root" "$root/build/bench" ""
for p in $programs; do
  cmake --build "$root/build/bench" -j "$jobs" --target "qf_bench_$p" >"$scratch/today-$p.log" 2>&1 ||
    { echo "compare_commits: today's qf_bench_$p does not build, see $scratch/today-$p.log" >&2; exit 1; }
done

echo "== building ${base:0:10} in ${scratch#"$root"/}/build"
mkdir -p "$compat"
# Today's benchmark headers serve both builds (they only add to the old ones).
cp "$root"/bench/*.h "$src/bench/"
forward_moved_headers
configure "$src" "$scratch/build" "-I$compat"
declare -A source
for p in $programs; do
  source[$p]=today
  if [ -f "$root/bench/$p.cpp" ]; then
    cp "$root/bench/$p.cpp" "$src/bench/$p.cpp"
    cmake --build "$scratch/build" -j "$jobs" --target "qf_bench_$p" >"$scratch/base-$p.log" 2>&1 && continue
  fi
  # Today's source does not build there: the commit's own benchmark, if any.
  if git -C "$src" cat-file -e "HEAD:bench/$p.cpp" 2>/dev/null; then
    git -C "$src" checkout -q HEAD -- "bench/$p.cpp"
    cmake --build "$scratch/build" -j "$jobs" --target "qf_bench_$p" >"$scratch/base-$p.log" 2>&1 &&
      { source[$p]=own; continue; }
  else
    rm -f "$src/bench/$p.cpp"
  fi
  source[$p]=absent
  echo "   qf_bench_$p: not built for ${base:0:10} (see ${scratch#"$root"/}/base-$p.log)"
done

# One run as "name<TAB>counter<TAB>value" lines: throughputs and times.
run() {  # binary, output file
  taskset -c "$cpus" "$1" --benchmark_filter="$filter" --benchmark_repetitions="$repetitions" \
    ${QF_COMPARE_MIN_TIME:+--benchmark_min_time="$QF_COMPARE_MIN_TIME"} \
    --benchmark_format=json 2>/dev/null |
    jq -r '.benchmarks[] | select(.aggregate_name == "median" or .repetitions == 1) | .run_name as $n | to_entries[] |
           select((.value | type) == "number") | select(.key | test("/s$|[ _]ms$|^ms_")) |
           "\($n)\t\(.key)\t\(.value)"' >"$2"
}

echo "== load before the runs: $(uptime)"
rm -f "$results"/*.tsv
for ((round = 1; round <= rounds; ++round)); do
  for p in $programs; do
    [ "${source[$p]}" != absent ] || continue
    # Alternating, the order swapped every round.
    if ((round % 2)); then order="base today"; else order="today base"; fi
    for side in $order; do
      if [ "$side" = base ]; then bin=$scratch/build/bench/qf_bench_$p; else bin=$root/build/bench/bench/qf_bench_$p; fi
      run "$bin" "$results/$p.$side.$round.tsv"
    done
    # Speed of today against the earlier build, this round.
    awk -F'\t' -v OFS='\t' -v p="$p" -v r="$round" -v src="${source[$p]}" '
      NR == FNR { base[$1 FS $2] = $3; next }
      ($1 FS $2) in base && base[$1 FS $2] > 0 && $3 > 0 {
        b = base[$1 FS $2]
        print p, $1, $2, ($2 ~ /\/s$/ ? $3 / b : b / $3), r, src
      }' "$results/$p.base.$round.tsv" "$results/$p.today.$round.tsv" >>"$results/ratios.tsv"
  done
  echo "   round $round of $rounds done, load: $(uptime | sed 's/.*load average: //')"
done

echo "== today against ${base:0:10} (> 1: faster today), median and range over $rounds rounds, taskset -c $cpus"
sort -t$'\t' -k1,1 -k2,2 -k3,3 -k4,4g "$results/ratios.tsv" | awk -F'\t' '
  function flush() {
    if (n == 0) return
    median = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    printf "%-7.3f %5.3f-%-5.3f %-18s %-60s %s%s\n", median, v[1], v[n], prog, name, counter, own
    n = 0
  }
  { key = $1 FS $2 FS $3
    if (key != last) { flush(); last = key; prog = $1; name = $2; counter = $3; own = $6 == "own" ? "  (own benchmark)" : "" }
    v[++n] = $4 }
  END { flush() }'
echo "== load after the runs: $(uptime)"
