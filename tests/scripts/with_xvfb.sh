#!/usr/bin/env bash
# Runs a test program in its own X server: Xvfb on a display number it picks
# itself (-displayfd: never one in use), stopped however the program ends.
# Without Xvfb the program runs without a display, so that its tests report
# themselves skipped, and this says why.
#   with_xvfb.sh <program> [arguments]
# QF_XVFB_TIMEOUT: seconds the program may take (100).
set -uo pipefail
program=$1
shift
# What the display's client libraries keep until exit is theirs, not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/display_leaks.supp:print_suppressions=0"
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "Xvfb is not installed (bash scripts/deps.sh installs it): the display tests skip"
  env -u DISPLAY -u WAYLAND_DISPLAY "$program" "$@"
  exit $?
fi
scratch=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$scratch"' EXIT
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$scratch/display" \
  >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
# The server writes its display number once it accepts clients.
display=$(timeout 20 head -n1 "$scratch/display")
if [ -z "$display" ]; then
  echo "Xvfb did not start:"
  cat "$scratch/xvfb.log"
  exit 1
fi
echo "display tests on Xvfb :$display"
DISPLAY=":$display" timeout "${QF_XVFB_TIMEOUT:-100}" env -u WAYLAND_DISPLAY "$program" "$@"
