#!/bin/bash
# "/debug" keeps SETUP.LOG beside the program: title, processed-on, the options
# line and the refusal, the terminated line last; a second run appends; the
# banner and the usage text never reach it.
source "${E2E_DIR:-$(dirname "$0")}/lib.sh"
cd "$SCRATCH" || exit 1

mkdir pkg
cp "$REPRODISK" pkg/SETUP.EXE

run_setup() {
    local status=0
    pkg/SETUP.EXE --drive=A:"$SCRATCH/pkg" --console=cp932 "$@" </dev/null >/dev/null || status=$?
    [ "$status" -eq 1 ] || fail "SETUP.EXE $*: exit status $status, expected 1"
}

# Dates and times vary; their form does not.
normalised_log() {
    sed -E 's#[0-9]{2}/[0-9]{2}/[0-9]{2} at [0-9]{2}:[0-9]{2}:[0-9]{2}$#DATE at TIME#' pkg/SETUP.LOG
}

{
    to_cp932 '(ディスケット/モジュール再生プログラム　バージョン 1.00D)'
    printf '\nProcessed on DATE at TIME\n'
} >head.expected

run_setup /debug /x a:
{
    cat head.expected
    printf '*** options: /debug /x \n'
    to_cp932 'パラメーター /x が無効です'
    printf '\n*** Process terminated on DATE at TIME\n'
} >first.expected
[ -f pkg/SETUP.LOG ] || fail "no SETUP.LOG beside the program"
normalised_log >first.log
assert_files_equal "log of a refused argument" first.expected first.log

run_setup '?' /debug
{
    cat first.expected
    cat head.expected
    printf '*** Process terminated on DATE at TIME\n'
} >second.expected
normalised_log >second.log
assert_files_equal "a second run appends, without an options line at the usage" \
    second.expected second.log

grep -q 'reprodisk 1.0.0' pkg/SETUP.LOG && fail "the banner reached the log"
grep -q 'Syntax' pkg/SETUP.LOG && fail "the usage text reached the log"

pass
