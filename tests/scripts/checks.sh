# Sourced by the script tests: `check` counts a comparison and says one that
# fails; `end_checks` writes the result in the form GoogleTest's report
# takes (where GTEST_OUTPUT points, so that the test command counts it),
# prints the count and answers 0 only when every check passed.
checks=0
failures=0
check() {  # check <what> <expected> <actual>
  checks=$((checks + 1))
  if [ "$2" != "$3" ]; then
    failures=$((failures + 1))
    echo "FAILED: $1: expected '$2', got '$3'"
  fi
}

end_checks() {
  if [ -n "${GTEST_OUTPUT:-}" ]; then
    local report=${GTEST_OUTPUT#xml:}
    mkdir -p "$(dirname "$report")"
    printf '<?xml version="1.0"?>\n<testsuites tests="%s" failures="%s" disabled="0" errors="0" name="AllTests">\n</testsuites>\n' \
      "$checks" "$failures" >"$report"
  fi
  echo "$((checks - failures)) of $checks checks passed"
  [ "$failures" -eq 0 ]
}
