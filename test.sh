#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test:
#   1. AddressSanitizer + UndefinedBehaviorSanitizer build (build/test), every test program run
#      whole (all its cases in one process, as a developer starts it by hand; a case that needs a
#      process of its own starts one);
#   2. ThreadSanitizer build of the threaded libraries' tests and of the windows' tests that take
#      work from other threads (build/tsan), each program run whole;
#   3. libFuzzer targets of the parsers, built with clang (build/fuzz), 30 seconds each.
# The whole run is meant to fit in 45 minutes on two cores from a cold compiler cache (CI's
# budget), and the compiling takes most of it: each tree compiles the 145 test sources again, at 10
# to 50 seconds each. So every case runs under the address checks, and the threaded ones under the
# thread checks too, but no third tree is built by default: CONVERTER_RELEASE_TESTS=1 adds the
# Release build (build/release-test) with every case in a process of its own through CTest, the
# optimised build as it ships and a check that no case depends on those run before it.
# Arguments are CTest's (for example -R Engine): then the matching cases run one process each,
# through CTest, in each tree, instead of the programs whole. Each step says how long it took.
# A case that skips is counted and named as skipped, by CTest and by the stage that runs the
# programs whole. Under CI=true, where scripts/setup.sh has installed the tools some checks need
# (Debian's ffmpeg as the engine's reference, dbus-daemon for a bus of a test's own), a case that
# misses one fails instead, naming the tool (CONVERTER_REQUIRE_TOOLS=1,
# tests/support/installed_tool.h); export CONVERTER_REQUIRE_TOOLS=1 to ask the same elsewhere.
# The benchmark programs are built in the Release tree only (they are run by hand, never by a
# test). Ninja builds the trees when it is installed, unless a tree was made with another
# generator; ccache, when installed, is used by every tree (CMakeLists.txt).
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
jobs="$(nproc)"
bash "$root/scripts/setup.sh"
if [[ "${CI:-}" == true ]]; then export CONVERTER_REQUIRE_TOOLS=1; fi
source "$root/scripts/generator.sh"

start=$SECONDS
timed() {  # label, command...
  local from=$SECONDS rc=0
  "${@:2}" || rc=$?
  local took=$((SECONDS - from))
  printf -- '-- %s: %dm %02ds%s (%dm %02ds since the start)\n' "$1" $((took / 60)) $((took % 60)) \
    "$( ((rc == 0)) || echo ", FAILED")" $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60))
  return "$rc"
}

build() {  # folder, cmake options...
  local dir="$root/$1"; shift
  local generator
  generator_options "$dir"
  cmake -S "$root" -B "$dir" "${generator[@]}" -DCONVERTER_BUILD_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

run_ctest() {  # folder, ctest arguments...
  (cd "$root/$1" && ctest --output-on-failure -j"$jobs" "${@:2}")
}

# The tests of a tree: the programs whole, or the cases the arguments name, one process each.
run_tests() {  # folder
  if (($# > 1)); then run_ctest "$@"; else bash "$root/scripts/run_test_programs.sh" "$root/$1"; fi
}

echo "== Sanitizer build (ASan, UBSan)"
timed "ASan build" build build/test -DCMAKE_BUILD_TYPE=Debug -DCONVERTER_SANITIZE=ON -DCONVERTER_BUILD_BENCH=OFF
timed "ASan tests" run_tests build/test "$@"

echo "== ThreadSanitizer build"
timed "TSan build" build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONVERTER_SANITIZE_THREAD=ON \
  -DCONVERTER_BUILD_BENCH=OFF
timed "TSan tests" run_tests build/tsan "$@"

if [[ "${CONVERTER_RELEASE_TESTS:-}" == 1 ]]; then
  echo "== Release build, one process a case"
  timed "Release build" build build/release-test -DCMAKE_BUILD_TYPE=Release
  timed "Release tests" run_ctest build/release-test "$@"
else
  echo "== Release build not made (CONVERTER_RELEASE_TESTS=1 adds it)"
fi

echo "== Fuzzing the parsers (30 s each; scripts/fuzz.sh 600 for a longer run)"
timed "Fuzzing" bash "$root/scripts/fuzz.sh" 30
