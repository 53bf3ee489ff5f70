#!/usr/bin/env bash
# Runs every test program of a build folder whole, all its cases in one process, several programs
# at a time; prints one line per program and the output of those that failed. CTest starts each case
# in a process of its own, so this catches cases that depend on what ran before them, and it starts
# each sanitizer program once rather than once a case.
set -uo pipefail
build="$(cd "${1:?usage: run_test_programs.sh BUILD_FOLDER}" && pwd)"
log="$(mktemp -d)"
mapfile -t found < <(find "$build/tests" -type f -executable -name '*_tests' | sort)
# The programs that take longest start first, so that on few cores none of them is left running
# alone at the end (in name order the engine's parity program, started half-way through, ran
# alone for its last minutes on two cores).
first=(app_e2e_tests media_engine_parity_tests discburn_tests app_burn_window_tests media_engine_hw_tests
  media_engine_packet_parity_tests app_run_window_tests app_run_media_tests media_engine_lifecycle_tests)
programs=()
for name in "${first[@]}"; do
  for program in "${found[@]}"; do [[ "$(basename "$program")" == "$name" ]] && programs+=("$program"); done
done
for program in "${found[@]}"; do
  [[ " ${first[*]} " == *" $(basename "$program") "* ]] || programs+=("$program")
done
# A program whose cases all skipped ends with 77 (tests/support/test_main.cpp); one whose cases
# partly skipped ends with 0. Either way GoogleTest's summary names each skipped case on a line
# "[  SKIPPED ] Suite.Case", and the program's line names them.
run_one() {
  local program="$1" log="$2" out rc=0 skipped took from=$SECONDS
  out="$log/$(basename "$program").txt"
  (cd "$(dirname "$program")" && timeout "${CONVERTER_PROGRAM_TIMEOUT:-1800}" "$program" >"$out" 2>&1) || rc=$?
  took="$((SECONDS - from)) s"
  skipped="$(grep -E '^\[  SKIPPED \] [^ ]+$' "$out" | cut -c14- | sort -u | paste -sd ' ')"
  # Each program's lines are printed at once, so that those of programs run beside it do not
  # come between them.
  if ((rc == 0)) && [[ -z "$skipped" ]]; then
    echo "passed: $(basename "$program") ($took)"
  elif ((rc == 0 || rc == 77)) && [[ -n "$skipped" ]]; then
    # The reasons: each skip's message, the lines between GoogleTest's "file:line: Skipped" and
    # its "[  SKIPPED ]" line, joined.
    printf 'passed, %d skipped: %s (%s; skipped: %s)\n%s\n' "$(wc -w <<<"$skipped")" "$(basename "$program")" \
      "$took" "$skipped" "$(awk '/: Skipped$/ { why = ""; on = 1; next }
        on && /^\[  SKIPPED \]/ { print "    why: " why; on = 0; next }
        on { why = why (why == "" ? "" : " ") $0 }' "$out" | sort -u)"
  else
    printf 'FAILED: %s (%s)\n%s\n' "$(basename "$program")" "$took" "$(tail -n 60 "$out")"
    return 1
  fi
}
export -f run_one
failed=0
printf '%s\n' "${programs[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ {} "$log" |
  tee "$log/summary.txt" || failed=1
total=${#programs[@]}
if ((failed)); then
  echo "Some test programs failed when run whole."
  exit 1
fi
skipping="$(grep -c '^passed, ' "$log/summary.txt")"
echo "All $total test programs passed when run whole$( ((skipping == 0)) || echo "; $skipping of them skipped cases (named above)")."
