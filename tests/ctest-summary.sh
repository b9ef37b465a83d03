#!/usr/bin/env bash
# Runs ctest in a build folder and ends with one line that counts the skipped tests apart:
# "tests: N passed, N failed, N skipped" (ctest's own "100% tests passed" counts a skipped test
# as passed, and names it only in a list further up), after a line for each skipped test with
# the reason it gave.
#   ctest-summary.sh BUILD_DIR [CTEST_ARG...]
# Exits with ctest's status.
set -uo pipefail
build=$1
shift
log=$build/ctest-output.log

(cd "$build" && ctest "$@") 2>&1 | tee "$log"
status=${PIPESTATUS[0]}

total=$(sed -n 's/.* tests failed out of \([0-9][0-9]*\)$/\1/p' "$log" | tail -n 1)
passed=$(grep -cE 'Test +#[0-9]+: .* Passed +[0-9.]+ sec$' "$log")
skipped=$(grep -cE 'Test +#[0-9]+: .*\*\*\*Skipped +[0-9.]+ sec$' "$log")
# Each skipped test with its reason, from a run of it alone.
grep -E 'Test +#[0-9]+: .*\*\*\*Skipped +[0-9.]+ sec$' "$log" |
  sed -E 's/.*Test +#[0-9]+: ([^ ]+) .*/\1/' |
  while read -r name; do
    pattern="^$(printf '%s' "$name" | sed 's/[][\.*^$+?(){}|/]/\\&/g')\$"
    run=$(cd "$build" && ctest -R "$pattern" -V 2>&1 | sed 's/^[0-9]*: //')
    # GoogleTest writes the reason on the line after "...: Skipped"; a script, on a line of its own
    # that says it skips.
    reason=$(printf '%s\n' "$run" | sed -n '/: Skipped$/{n;p;q}')
    [ -n "$reason" ] || reason=$(printf '%s\n' "$run" | grep -i 'skip' | grep -v 'Test *#' | tail -n 1)
    echo "skipped: $name: ${reason:-no reason given}"
  done
if [ -n "$total" ]; then
  echo "tests: $passed passed, $((total - passed - skipped)) failed, $skipped skipped"
fi
exit "$status"
