#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test program through CTest: each program whole in one process (or a few
# shards of it), in parallel. Arguments go to CTest: `-R qf_graphics_tests`
# runs one program. The last line counts the tests of every program run.
#   scripts/test.sh [CTest arguments]
#   scripts/test.sh --help   (prints this; -h too)
set -euo pipefail
# The header comment above is the help.
. "$(dirname "${BASH_SOURCE[0]}")/script_options.sh"
# Only a first argument asks for the help: the rest are CTest's.
case "${1:-}" in -h|--help) script_help; exit 0 ;; esac
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQF_SANITIZE=ON -DQF_TESTS=ON
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
rm -rf "$build/results" "$build/Testing/Temporary/LastTestsFailed.log"
# The on-screen window is tested in its own Xvfb server (tests/scripts/with_xvfb.sh).
if command -v Xvfb >/dev/null 2>&1; then
  echo "qf_display_tests: run in Xvfb"
else
  echo "qf_display_tests: Xvfb is not installed, the display tests skip"
fi
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --no-tests=error "$@" || status=$?
bash scripts/test_counts.sh "$build" "$@" || status=1
exit "$status"
