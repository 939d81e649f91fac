#!/usr/bin/env bash
# Checks scripts/test_counts.sh against a CTest folder of stand-in programs
# that pass, fail a test, die before their report, and fail after a clean
# report (as a leak found at exit does). Writes its own result in the form
# GoogleTest's report takes, where the test command counts it.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# fake <report> <tests> <failures> <exit status> [none]: a stand-in program.
cat >"$scratch/fake.sh" <<'FAKE'
#!/usr/bin/env bash
if [ "${5:-}" != none ]; then
  mkdir -p "$(dirname "$1")"
  printf '<?xml version="1.0"?>\n<testsuites tests="%s" failures="%s" disabled="0" errors="0" name="AllTests">\n</testsuites>\n' "$2" "$3" >"$1"
fi
exit "$4"
FAKE
results=$scratch/results
{
  echo "add_test(passes bash $scratch/fake.sh $results/passes.xml 3 0 0)"
  echo "add_test(one_fails bash $scratch/fake.sh $results/one_fails.xml 2 1 1)"
  echo "add_test(dies bash $scratch/fake.sh $results/dies.xml 4 0 134 none)"
  echo "add_test(fails_at_exit bash $scratch/fake.sh $results/fails_at_exit.xml 2 0 1)"
} >"$scratch/CTestTestfile.cmake"

# shellcheck source=tests/scripts/checks.sh
source "$(dirname "$0")/checks.sh"

ctest --test-dir "$scratch" >/dev/null 2>&1
output=$(bash "$source_dir/scripts/test_counts.sh" "$scratch")
status=$?
check "closing line" "6 passed, 3 failed" "$(tail -n1 <<<"$output")"
check "exit status with failures" 1 "$status"
check "the dead process is named" 1 "$(grep -c '^dies: ' <<<"$output")"
check "the process failing at exit is named" 1 "$(grep -c '^fails_at_exit: ' <<<"$output")"

ctest --test-dir "$scratch" -R passes >/dev/null 2>&1
output=$(bash "$source_dir/scripts/test_counts.sh" "$scratch" -R passes)
status=$?
check "closing line of one selected program" "3 passed, 0 failed" "$(tail -n1 <<<"$output")"
check "exit status without failures" 0 "$status"

end_checks
