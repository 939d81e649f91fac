#!/usr/bin/env bash
# Installs every Debian package the project needs that is not installed yet.
# The one list of the project's system dependencies.
#   scripts/deps.sh          (no arguments)
#   scripts/deps.sh --help   (prints this; -h too)
set -euo pipefail
# The header comment above is the help.
. "$(dirname "${BASH_SOURCE[0]}")/script_options.sh"
script_options deps "${1:-}"
if (($#)); then
  { echo "deps: takes no arguments"; script_help; } >&2
  exit 2
fi
packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libexpat1-dev libpng-dev zlib1g-dev libqhull-dev
  clang libclang-rt-14-dev
  libsdl2-dev
  xvfb libx11-dev libxtst-dev xdotool
  jq
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
