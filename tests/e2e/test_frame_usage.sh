#!/bin/bash
# The program's start as a user sees it: banner, title and the usage text byte
# for byte, with exit status 1, for no argument, a "?" first and a refused
# argument; from a mounted drive A: and from the host's own C:.
source "${E2E_DIR:-$(dirname "$0")}/lib.sh"
cd "$SCRATCH" || exit 1

mkdir pkg
cp "$REPRODISK" pkg/SETUP.EXE

{
    printf 'reprodisk 1.0.0 - diskette and module reproduction\n'
    to_cp932 '(ディスケット/モジュール再生プログラム　バージョン 1.00D)'
    printf '\n'
} >start.expected
{
    printf 'Syntax: \n   SETUP  target\n'
    to_cp932 'targetには、a: または b: を指定してください。'
    printf '\n'
    to_cp932 'モジュールの再生の場合は、a:, b: またはディレクトリーを指定してください。'
    printf '\n'
} >usage.expected
cat start.expected usage.expected >plain.expected

run_setup() {
    local out=$1
    shift
    local status=0
    pkg/SETUP.EXE --drive=A:"$SCRATCH/pkg" --console=cp932 "$@" </dev/null >"$out" || status=$?
    [ "$status" -eq 1 ] || fail "SETUP.EXE $*: exit status $status, expected 1"
}

run_setup none.out
assert_files_equal "no argument: banner, title, usage" plain.expected none.out

run_setup question.out '?' a: /BAD
assert_files_equal "\"?\" first: the usage whatever follows" plain.expected question.out

{
    cat start.expected
    to_cp932 'パラメーター /N が無効です'
    printf '\n'
    cat usage.expected
} >bad.expected
run_setup bad.out a: /N /x
assert_files_equal "upper-case switch: refused, then the usage" bad.expected bad.out

{
    cat start.expected
    to_cp932 'パラメーター ? が無効です'
    printf '\n'
    cat usage.expected
} >second.expected
run_setup second.out a: '?'
assert_files_equal "\"?\" in second place is a second target" second.expected second.out

# From the host's C: (no --drive) the program is C:\...\SETUP.EXE: same texts.
status=0
"$SCRATCH/pkg/SETUP.EXE" --console=cp932 </dev/null >c.out || status=$?
[ "$status" -eq 1 ] || fail "from C:: exit status $status, expected 1"
assert_files_equal "from C:: banner, title, usage" plain.expected c.out

# No log is left behind without "/debug".
[ ! -e pkg/SETUP.LOG ] || fail "a log was written without /debug"

pass
