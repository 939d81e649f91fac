#!/usr/bin/env bash
# Every path of the repository that README.md and docs/ARCHITECTURE.md name
# in backticks exists: a folder (`graphics/core/`), a file
# (`graphics/core/engine/engine.h`), a pair (`frame.h/.cpp` written after a
# folder) or at least one file of a wildcard (`graphics/toolkits/font2d.*`).
# A span counts as a path when it starts with one of the repository's top
# folders and holds no space or placeholder (`fuzz/seeds/<name>/` is not
# checked). A bare folder name written after a path (`graphics/d3d9/device/`,
# `state/`) is a sibling of that path's folder and is checked as one. First
# the check itself is tried on a small tree whose documents
# name a missing folder and a missing file: it must report both.
set -uo pipefail
source_dir=${QF_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
tops='ai|bench|cmake|demo|docs|framework|fuzz|graphics|physics|platform|scripts|tests|tools'

# check_docs <root>: prints each missing path as "<document>: <path>"; fails
# when there is one.
check_docs() {
  local root=$1 doc span missing=0 found parent
  for doc in README.md docs/ARCHITECTURE.md; do
    [ -f "$root/$doc" ] || { echo "$doc: missing"; missing=1; continue; }
    parent=
    # Spans may run over a line break: join the lines first.
    while IFS= read -r span; do
      span=${span//\`/}
      if [[ $span =~ ^[A-Za-z0-9_]+/$ && ! $span =~ ^($tops|build)/$ ]]; then
        [ -n "$parent" ] || continue
        span=$parent$span
      elif [[ $span =~ ^($tops)/ ]]; then
        parent=${span%/}
        [[ $parent == */* ]] && parent=${parent%/*}/ || parent=
      else
        continue
      fi
      [[ $span =~ [[:space:]\<\>\$\{\}=] || $span == *...* ]] && continue
      local paths=("$span")
      if [[ $span =~ ^(.*)\.([A-Za-z0-9]+)/\.([A-Za-z0-9]+)$ ]]; then
        paths=("${BASH_REMATCH[1]}.${BASH_REMATCH[2]}" "${BASH_REMATCH[1]}.${BASH_REMATCH[3]}")
      fi
      local p
      for p in "${paths[@]}"; do
        if [[ $p == *'*'* ]]; then
          found=$(cd "$root" && compgen -G "$p" | head -n1)
          [ -n "$found" ] && continue
        elif [ -e "$root/$p" ]; then
          continue
        fi
        echo "$doc: $p"
        missing=1
      done
    done < <(tr '\n' ' ' <"$root/$doc" | grep -o '`[^`]*`')
  done
  return "$missing"
}

# shellcheck source=tests/scripts/checks.sh
source "$(dirname "$0")/checks.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/docs" "$scratch/graphics/core/maths" "$scratch/tools"
touch "$scratch/graphics/core/maths/vector.h" "$scratch/graphics/core/maths/vector.cpp"
cat >"$scratch/README.md" <<'EOF'
Maths in `graphics/core/maths/` (`graphics/core/maths/vector.*`,
`graphics/core/maths/vector.h/.cpp`); not checked: `tools/<name>`,
`bash scripts/run.sh`, `physics/src/...`, `build/test`. Gone: `graphics/core/frames/`.
Siblings: `tools/`, `graphics/core/maths/`, `streams/`, `build/`.
EOF
cat >"$scratch/docs/ARCHITECTURE.md" <<'EOF'
A span over a line break: `graphics/core/maths/vector.h`, and `tools/`; gone:
`graphics/core/maths/matrix.h`.
EOF
output=$(check_docs "$scratch")
status=$?
check "a missing folder is named" 1 "$(grep -cx 'README.md: graphics/core/frames/' <<<"$output")"
check "a missing file is named" 1 "$(grep -cx 'docs/ARCHITECTURE.md: graphics/core/maths/matrix.h' <<<"$output")"
check "a missing sibling folder is named" 1 "$(grep -cx 'README.md: graphics/core/streams/' <<<"$output")"
check "nothing else is named" 3 "$(grep -c . <<<"$output")"
check "exit status with a missing path" 1 "$status"

output=$(check_docs "$source_dir")
status=$?
[ -n "$output" ] && echo "$output"
check "every path the README and docs/ARCHITECTURE.md name exists" 0 "$status"

end_checks
