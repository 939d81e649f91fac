#!/usr/bin/env bash
# Counts the tests of the test programs CTest just ran, from the XML report
# each process leaves in <build>/results/, and prints "N passed, N failed".
# A test that is no GoogleTest program (a script checking the main program)
# leaves no report and counts as one test, passed or failed as CTest judged
# it. A program that ended without its report (a sanitizer abort, a crash) is
# named, and counted as one failed test: CTest's output above names the test
# it was running. So is one that wrote a clean report and then failed (a leak
# or another sanitizer report at exit): CTest's list of the tests that failed
# in its last run says so (scripts/test.sh clears that list before the run).
#   scripts/test_counts.sh [build folder (build/test) [CTest's selection, as -R <regex>]]
#   scripts/test_counts.sh --help   (prints this; -h too)
set -euo pipefail
# The header comment above is the help.
. "$(dirname "${BASH_SOURCE[0]}")/script_options.sh"
# The build folder comes first; CTest's options only after it.
script_options test_counts "${1:-}"
build=${1:-build/test}
failedList=$build/Testing/Temporary/LastTestsFailed.log
# ctest_failed NAME: CTest's last run failed the test NAME.
ctest_failed() { [ -f "$failedList" ] && awk -F: -v n="$1" '$2 == n { f = 1 } END { exit !f }' "$failedList"; }
passed=0
failed=0
skips=0
while read -r name; do
  report=$build/results/$name.xml
  if [ ! -s "$report" ]; then
    if ctest_failed "$name"; then
      echo "$name: failed without a GoogleTest report"
      failed=$((failed + 1))
    elif [[ "$name" == qf_*_tests* ]]; then
      echo "$name: ended without its report"
      failed=$((failed + 1))
    else
      passed=$((passed + 1))
    fi
    continue
  fi
  # The first element of GoogleTest's report holds the program's totals.
  totals=$(grep -m1 '<testsuites ' "$report")
  count() { sed -n "s/.* $1=\"\([0-9]*\)\".*/\1/p" <<<"$totals"; }
  tests=$(count tests)
  fails=$(count failures)
  disabled=$(count disabled)
  skipped=$(grep -c 'result="skipped"' "$report" || true)
  skips=$((skips + skipped))
  failed=$((failed + fails))
  passed=$((passed + tests - fails - disabled - skipped))
  if [ "$fails" -eq 0 ] && ctest_failed "$name"; then
    echo "$name: its tests passed but the process failed"
    failed=$((failed + 1))
  fi
done < <(ctest --test-dir "$build" -N "${@:2}" | sed -n 's/^ *Test *#[0-9]*: //p')
[ "$skips" -eq 0 ] || echo "$skips skipped"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
