#!/usr/bin/env bash
# Runs ctest in a build folder and ends with one line that counts the skipped tests apart:
# "tests: N passed, N failed, N skipped" (ctest's own "100% tests passed" counts a skipped test
# as passed, and names it only in a list further up).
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
if [ -n "$total" ]; then
  echo "tests: $passed passed, $((total - passed - skipped)) failed, $skipped skipped"
fi
exit "$status"
