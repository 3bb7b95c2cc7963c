#!/usr/bin/env bash
# The freestanding check fails on an object that breaks the rule, and names
# each thing it refuses while letting the platform's entry point through.
# Usage: check_refuses.sh CHECK_SCRIPT PLATFORM_H LIBRARY.a
set -uo pipefail
output=$(bash "$1" "$2" "$3")
status=$?
echo "$output"
fail() { echo "FAILED: $*"; exit 1; }
[ "$status" = 1 ] || fail "the check passed an object that is not freestanding"
for refused in printf __cpu_indicator_init __cpu_model __addsf3 helper_of_another_layer cvtsi2ss divss mulss; do
  grep -qw -- "$refused" <<<"$output" || fail "$refused was not refused"
done
grep -A3 'soft-float' <<<"$output" | grep -qw __addsf3 || fail "__addsf3 not named as a soft-float helper"
! grep -qw console_write <<<"$output" || fail "console_write, a platform entry point, was refused"
echo "the check refuses all of it"
