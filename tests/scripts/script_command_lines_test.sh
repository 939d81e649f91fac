#!/usr/bin/env bash
# Checks the project's scripts where they answer before doing anything:
# -h and --help print the script's help (its usage line among it) on stdout
# and exit 0; any other word starting with '-' is refused, named on stderr
# with the help, status 2. The programs the scripts would run (the package
# tools, CMake, CTest, git, ...) are stand-ins on PATH that note every call
# and fail: none may be called. Then the CTest words the test command and
# the count pass on, and bench/compare_commits.sh's configure without
# ccache. Writes its own result in the form GoogleTest's report takes, where
# the test command counts it.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=tests/scripts/checks.sh
source "$(dirname "$0")/checks.sh"

calls=$scratch/calls
mkdir "$scratch/stand-ins" "$scratch/work"
for program in apt-get sudo dpkg-query cmake ctest ninja git perl jq taskset nproc ccache; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$program" "$calls" >"$scratch/stand-ins/$program"
  chmod +x "$scratch/stand-ins/$program"
done

# answers <script> <its usage line> <options> <command line, @ where the option goes>...
answers() {
  local script=$1 usage=$2 options=$3 line option output status
  shift 3
  for option in $options; do
    for line in "$@"; do
      line=${line/@/$option}
      : >"$calls"
      # shellcheck disable=SC2086
      output=$(cd "$scratch/work" && PATH="$scratch/stand-ins:$PATH" bash "$source_dir/$script" $line \
               2>"$scratch/error" </dev/null)
      status=$?
      if [ "$option" = -x ]; then
        check "'$script $line': exit status" 2 "$status"
        check "'$script $line': nothing on stdout" "" "$output"
        check "'$script $line': the word named" 1 "$(head -n1 "$scratch/error" | grep -c -- ': unknown option -x$')"
        check "'$script $line': the usage on stderr" 1 "$(grep -cxF -- "  $usage" "$scratch/error")"
      else
        check "'$script $line': exit status" 0 "$status"
        check "'$script $line': the usage on stdout" 1 "$(grep -cxF -- "  $usage" <<<"$output")"
        check "'$script $line': nothing on stderr" "" "$(cat "$scratch/error")"
      fi
      check "'$script $line': no program run" "" "$(cat "$calls")"
      check "'$script $line': nothing written" "" "$(ls -A "$scratch/work")"
    done
  done
}

# The test command passes its arguments to CTest: only a first one asks
# for its help.
answers scripts/test.sh "scripts/test.sh [CTest arguments]" "-h --help" "@" "@ -R qf_graphics_tests"
answers scripts/deps.sh "scripts/deps.sh          (no arguments)" "-h --help -x" "@"
answers scripts/test_counts.sh \
  "scripts/test_counts.sh [build folder (build/test) [CTest's selection, as -R <regex>]]" "-h --help -x" \
  "@" "@ -R qf_graphics_tests"
answers scripts/dev/rewrite_includes.sh "scripts/dev/rewrite_includes.sh OLD NEW [FILE...]" "-h --help -x" \
  "@" "old/ new/ @" "--moved @"
answers bench/compare_commits.sh "bench/compare_commits.sh <commit> [rounds (3)] [cpus for taskset (0)]" \
  "-h --help -x" "@" "HEAD @" "HEAD 3 @"
answers bench/headless_png.sh "bench/headless_png.sh [rounds (5)] [frames (300)]" "-h --help -x" "@" "3 @"

# A word after the first is CTest's, not the script's: the test command and
# the count pass it on to CTest, whatever it looks like. They run from a
# scratch copy of the project's scripts, over a package check, a CMake and a
# CTest that note their calls and answer 0 (CTest with no test), so nothing
# is installed, built or run.
tree=$scratch/tree
mkdir -p "$tree/scripts" "$scratch/passing"
cp "$source_dir/scripts/test.sh" "$source_dir/scripts/test_counts.sh" "$source_dir/scripts/script_options.sh" \
  "$tree/scripts/"
printf '#!/bin/sh\necho "deps.sh $*" >>"%s"\n' "$calls" >"$tree/scripts/deps.sh"
for program in cmake ctest; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$program" "$calls" >"$scratch/passing/$program"
done
printf '#!/bin/sh\necho 2\n' >"$scratch/passing/nproc"
chmod +x "$scratch/passing/"*

# passes_on <command line> <CTest's calls, one a line>
passes_on() {
  local line=$1 expected=$2 output status
  : >"$calls"
  # shellcheck disable=SC2086
  output=$(cd "$tree" && PATH="$scratch/passing:$PATH" bash $line 2>"$scratch/error" </dev/null)
  status=$?
  check "'$line': exit status" 0 "$status"
  check "'$line': the count" "0 passed, 0 failed" "$(tail -n1 <<<"$output")"
  check "'$line': nothing on stderr" "" "$(cat "$scratch/error")"
  check "'$line': CTest's calls" "$expected" "$(grep '^ctest ' "$calls")"
}

passes_on "scripts/test.sh -R qf_graphics_tests" \
  "ctest --test-dir build/test --output-on-failure -j 2 --no-tests=error -R qf_graphics_tests
ctest --test-dir build/test -N -R qf_graphics_tests"
passes_on "scripts/test.sh -j 1 -E qf_display_tests" \
  "ctest --test-dir build/test --output-on-failure -j 2 --no-tests=error -j 1 -E qf_display_tests
ctest --test-dir build/test -N -j 1 -E qf_display_tests"
passes_on "scripts/test_counts.sh build/test -R x" "ctest --test-dir build/test -N -R x"

# bench/compare_commits.sh where ccache is not installed, over a build
# folder an earlier run configured (perhaps with ccache) and over a new one:
# both launchers are given empty, which clears a cached one. The stand-in
# git answers for a scratch tree and the stand-in CMake notes its calls and
# fails the first build, which ends the script after today's tree is
# configured. Nothing else is on PATH.
root=$scratch/root
bare=$scratch/bare
mkdir -p "$root/build/bench" "$bare"
ln -s "$(command -v mkdir)" "$bare/mkdir"
ln -s "$(command -v dirname)" "$bare/dirname"
cat >"$bare/git" <<GIT
#!/bin/sh
echo "git \$*" >>"$calls"
shift 2
case "\$1 \$2" in
  "rev-parse --show-toplevel") echo "$root" ;;
  "rev-parse --verify") echo 0123456789abcdef0123456789abcdef01234567 ;;
  "worktree add") mkdir -p "\$4" && : >"\$4/.git" ;;
  "rev-parse --short") echo 0123456 ;;
  "diff --quiet") ;;
  *) exit 1 ;;
esac
GIT
printf '#!/bin/sh\necho "cmake $*" >>"%s"\n[ "$1" != --build ]\n' "$calls" >"$bare/cmake"
printf '#!/bin/sh\nexit 1\n' >"$bare/jq"
chmod +x "$bare/git" "$bare/cmake" "$bare/jq"
for folder in existing new; do
  if [ "$folder" = existing ]; then
    : >"$root/build/bench/build.ninja"
  else
    rm -rf "$root/build"
  fi
  : >"$calls"
  PATH=$bare "$BASH" "$source_dir/bench/compare_commits.sh" HEAD >/dev/null 2>"$scratch/error" </dev/null
  status=$?
  what="compare_commits without ccache, over the $folder folder"
  check "$what: exit status at the failed build" 1 "$status"
  check "$what: the build failed, not the configure" 1 "$(grep -c "today's qf_bench_.* does not build" "$scratch/error")"
  check "$what: configured once" 1 "$(grep -c -- "^cmake -S $root -B $root/build/bench " "$calls")"
  configure=$(grep -- "^cmake -S $root -B $root/build/bench " "$calls")
  check "$what: no C++ launcher" 1 "$(grep -cE -- ' -DCMAKE_CXX_COMPILER_LAUNCHER=( |$)' <<<"$configure")"
  check "$what: no C launcher" 1 "$(grep -cE -- ' -DCMAKE_C_COMPILER_LAUNCHER=( |$)' <<<"$configure")"
done

end_checks
