#!/usr/bin/env bash
# The two game programs run as a user runs them with --window, on a display
# (Xvfb, from with_xvfb.sh): played until Escape, the run keeps and prints
# no line per frame, only the count and the means; a start-up that showed
# an error box (a "Scale" of nan, no config.xml) ends by itself at once,
# printing the box, with 1; a window the screen refuses (the window
# library's creation replaced by a preloaded one that refuses every window)
# is told in the program's own line, with 1. Without a display, or without
# xdotool to press Escape, the test says so and skips.
#   programs_window_test.sh <qf_skirmhold> <qf_framework_game> <content folder> <refusing library> <scratch>
set -uo pipefail
skirmhold=$1 framework_game=$2 content=$3 refuser=$4 scratch=$5
. "$(dirname "$0")/../scripts/checks.sh"

skip() {
  echo "skipped: $1"
  if [ -n "${GTEST_OUTPUT:-}" ]; then
    report=${GTEST_OUTPUT#xml:}
    mkdir -p "$(dirname "$report")"
    printf '<?xml version="1.0"?>\n<testsuites tests="1" failures="0" disabled="0" errors="0" name="AllTests">\n<testsuite name="ProgramsInAWindow"><testcase name="All" result="skipped"/></testsuite>\n</testsuites>\n' >"$report"
  fi
  exit 0
}
[ -n "${DISPLAY:-}" ] || skip "no display (the test command runs this under Xvfb)"
command -v xdotool >/dev/null 2>&1 || skip "xdotool is not installed (bash scripts/deps.sh installs it)"

# The preloaded library comes after the sanitizer's runtime, which then
# need not be first.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
rm -rf "$scratch"
mkdir -p "$scratch"

# game_folder <name> [config edit as a sed expression | "none"]: a folder
# holding every entry of the content folder, config.xml copied (and edited,
# or left out).
game_folder() {
  local folder=$scratch/$1 entry
  mkdir -p "$folder"
  for entry in "$content"/*; do
    [ "$(basename "$entry")" = config.xml ] || ln -s "$entry" "$folder/"
  done
  case "${2:-}" in
    none) ;;
    "") cp "$content/config.xml" "$folder/" ;;
    *) sed -e "$2" "$content/config.xml" >"$folder/config.xml" ;;
  esac
  echo "$folder"
}

# run <what> <program> <folder> [environment...]: the program with --window
# in the folder, ending by itself within a minute; its status in
# $status, its streams in $out and $err.
run() {
  local what=$1 program=$2 folder=$3
  shift 3
  env "$@" timeout 60 "$program" --window "$folder" >"$scratch/out" 2>"$scratch/err"
  status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
  [ "$status" -ne 124 ] || echo "$what: still running after a minute"
}

# has <what> <stream text> <extended regular expression>: a line matching.
has() { check "$1: a line matching '$3'" yes "$(grep -Eq -- "$3" <<<"$2" && echo yes || echo no)"; }
lacks() { check "$1: no line matching '$3'" no "$(grep -Eq -- "$3" <<<"$2" && echo yes || echo no)"; }

for program in "$skirmhold" "$framework_game"; do
  name=$(basename "$program")

  # Played until Escape: the count and the means, no line per frame, no
  # picture.
  folder=$(game_folder "$name-played")
  ( cd "$scratch" && exec timeout 300 "$program" --window "$folder" >"$scratch/out" 2>"$scratch/err" ) &
  game=$!
  window=$(timeout 120 xdotool search --sync --onlyvisible --name "Quillforge" 2>/dev/null | head -n1)
  if [ -n "$window" ]; then
    # A few seconds of play, then Escape to the window.
    sleep 5
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key --clearmodifiers Escape
  fi
  wait "$game"
  status=$?
  out=$(cat "$scratch/out")
  check "$name played until Escape: a window showed" yes "$([ -n "$window" ] && echo yes || echo no)"
  check "$name played until Escape: status" 0 "$status"
  has "$name played until Escape" "$out" '^[0-9]+ frames, [0-9.]+ ms a frame on average: input '
  lacks "$name played until Escape" "$out" '^frame +[0-9]+ '
  check "$name played until Escape: pictures" 0 "$(find "$scratch" -name 'frame_*.png' | wc -l)"
  if [ "$name" = qf_skirmhold ]; then has "$name played until Escape" "$out" '^soldiers: 14, enemies killed: 0$'; fi

  # A start-up refused by an error box: ended at once, the box printed.
  for refused in "a Scale of nan|s/<Scale value=\"1.0\"\/>/<Scale value=\"nan\"\/>/|'value' attribute of 'Scale' section is nan" \
                 "no config.xml|none|Configuration file not found"; do
    IFS='|' read -r what edit box <<<"$refused"
    folder=$(game_folder "$name-$(tr ' .' '__' <<<"$what")" "$edit")
    run "$name, $what" "$program" "$folder"
    check "$name, $what: status" 1 "$status"
    has "$name, $what" "$err" "^$name: .*$box"
    lacks "$name, $what" "$out" ' frames, '
    if [ "$name" = qf_skirmhold ]; then has "$name, $what" "$out" '^no frame was played$'; fi
  done

  # The window refused by the display: the program's own line, nothing
  # played.
  folder=$(game_folder "$name-refused")
  run "$name, the window refused" "$program" "$folder" "LD_PRELOAD=$refuser"
  check "$name, the window refused: status" 1 "$status"
  check "$name, the window refused: its line" \
    "$name: the window cannot be made: the test refuses the window" "$(grep -F 'window cannot be made' <<<"$err")"
  lacks "$name, the window refused" "$out" ' frames, '
  if [ "$name" = qf_skirmhold ]; then has "$name, the window refused" "$out" '^no frame was played$'; fi
done

end_checks
