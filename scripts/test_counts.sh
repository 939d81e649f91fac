#!/usr/bin/env bash
# Counts the tests of the test programs CTest just ran, from the XML report
# each process leaves in <build>/results/, and prints "N passed, N failed".
# A process that ended without its report (a sanitizer abort, a crash) is
# named, and counted as one failed test: CTest's output above names the test
# it was running.
set -euo pipefail
build=${1:-build/test}
passed=0
failed=0
skips=0
while read -r name; do
  report=$build/results/$name.xml
  if [ ! -s "$report" ]; then
    echo "$name: ended without its report"
    failed=$((failed + 1))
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
done < <(ctest --test-dir "$build" -N "${@:2}" | sed -n 's/^ *Test *#[0-9]*: //p')
[ "$skips" -eq 0 ] || echo "$skips skipped"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
