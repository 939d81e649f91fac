#!/usr/bin/env bash
# Checks scripts/run.sh's command line where it answers before building:
# the help says every option and exits 0; a command line it cannot take is
# refused with the usage line and status 2. Writes its own result in the
# form GoogleTest's report takes, where the test command counts it.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
usage="usage: scripts/run.sh [--window] [--frames <n>] [--no-png] [png folder]"

# shellcheck source=tests/scripts/checks.sh
source "$(dirname "$0")/checks.sh"

# The help, asked for either way and after another option.
for asked in "--help" "-h" "--window --help"; do
  # shellcheck disable=SC2086
  output=$(bash "$source_dir/scripts/run.sh" $asked 2>/dev/null)
  status=$?
  check "'$asked': exit status" 0 "$status"
  check "'$asked': the usage line first" "$usage" "$(head -n1 <<<"$output")"
  for option in "--window" "--frames <n>" "--no-png" "png folder" "-h, --help"; do
    check "'$asked' says what '$option' does" 1 "$(grep -c -- "^  $option  " <<<"$output")"
  done
done

# Refused before anything is built: the usage line alone, status 2.
for refused in "--bogus" "one two" "--no-png folder" "folder --help" "-x"; do
  # shellcheck disable=SC2086
  error=$(bash "$source_dir/scripts/run.sh" $refused 2>&1 >/dev/null)
  status=$?
  check "'$refused': exit status" 2 "$status"
  check "'$refused': the usage line" "$usage" "$error"
done

end_checks
