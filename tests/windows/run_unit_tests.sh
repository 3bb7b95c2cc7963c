#!/usr/bin/env bash
# The unit tests of the Windows build under Wine: run_unit_tests.sh UNIT_TESTS.EXE
# Passes only when GoogleTest itself says that every test passed: Wine's own
# status says nothing when the program could not start.
set -u
command -v wine >/dev/null || {
    [ "${CI:-}" != true ] || { echo "FAIL: wine is not installed"; exit 1; }
    echo "SKIP: wine is not installed (make test-windows installs it)"
    exit 77
}
# Into a file: processes that Wine starts beside the program hold on to the
# descriptors they were given, and a pipe read to its end would wait for them.
log=$(mktemp "${TMPDIR:-/tmp}/reprodisk-unit.XXXXXX")
trap 'rm -f "$log"' EXIT
status=0
"$WINE_RUN" "$1" >"$log" 2>&1 </dev/null || status=$?
cat "$log"
if grep -q '^\[  FAILED  \]' "$log"; then exit 1; fi
if ! grep -q '^\[  PASSED  \]' "$log"; then
    echo "FAIL: the unit tests did not run under Wine"
    exit 1
fi
exit "$status"
