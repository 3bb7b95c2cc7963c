#!/bin/bash
# Names on the DOS command line and in a module: the command line is read as
# UTF-8 whatever standard output is (as code page 932 bytes only under a
# locale whose codeset is code page 932), and a name that does not come back
# unchanged from code page 932 is refused, by the program before it asks or
# writes anything, and by pack naming the file.
source "$(dirname "$0")/lib.sh"
cd "$SCRATCH" || exit 1

mkdir -p src/SUB
printf 'hello\n' >src/README.TXT
printf 'deep\n' >src/SUB/DEEP.TXT
assert_status "pack" 0 "$REPRODISK_TOOL" pack --dir src --stamp 9 SETUP.EXE >/dev/null

# Runs ./SETUP.EXE with C: on the scratch folder, two yes answers, standard
# output to a file; leaves the status in $status.
run_setup() {
    status=0
    printf 'y\ny\n' | ./SETUP.EXE --drive=C:"$SCRATCH" --cd='C:\' "$@" >stdout.txt 2>stderr.txt || status=$?
}

# A Japanese target typed in UTF-8, standard output a file.
run_setup '出力\SUB2'
assert_eq "UTF-8 target: status" 0 "$status"
assert_files_equal "UTF-8 target: README.TXT" src/README.TXT "出力/SUB2/README.TXT"
assert_files_equal "UTF-8 target: SUB\\DEEP.TXT" src/SUB/DEEP.TXT "出力/SUB2/SUB/DEEP.TXT"
assert_contains "UTF-8 target: the created line" "$(to_cp932 'ファイル 出力\SUB2\README.TXT[6] が作成されました')" \
    "$(cat stdout.txt)"

# Arguments that code page 932 does not give back unchanged.
for target in 'a¥b' '波〜線' "$(to_cp932 '出力')"; do
    before=$(ls)
    run_setup "$target"
    assert_eq "refused $target: status" 1 "$status"
    assert_eq "refused $target: nothing asked" "" "$(cat stdout.txt)"
    assert_eq "refused $target: one line on standard error" \
        "reprodisk: an argument that code page 932 cannot hold unchanged: $target" "$(cat stderr.txt)"
    assert_eq "refused $target: nothing written" "$before" "$(ls)"
done

# pack refuses host names that would come back as other names.
for name in 'a¥b.txt' '〜.txt'; do
    mkdir bad && printf 'x\n' >"bad/$name"
    status=0
    errors=$("$REPRODISK_TOOL" pack --dir bad --stamp 1 BAD.EXE 2>&1 >/dev/null) || status=$?
    assert_eq "pack of $name: status" 1 "$status"
    assert_contains "pack names $name" "$name" "$errors"
    [ ! -e BAD.EXE ] || fail "BAD.EXE was written for $name"
    rm -rf bad
done

# Under a locale whose codeset is Shift_JIS the bytes are code page 932.
mkdir locales
if localedef -c -f SHIFT_JIS -i ja_JP locales/ja_JP.SJIS >/dev/null 2>&1 ||
    [ -e locales/ja_JP.SJIS/LC_CTYPE ]; then
    status=0
    printf 'y\ny\n' | LOCPATH=$SCRATCH/locales LC_ALL=ja_JP.SJIS ./SETUP.EXE --drive=C:"$SCRATCH" --cd='C:\' \
        "$(to_cp932 '出力二')" >stdout.txt 2>stderr.txt || status=$?
    assert_eq "Shift_JIS locale: status" 0 "$status"
    assert_files_equal "Shift_JIS locale: README.TXT" src/README.TXT "出力二/README.TXT"
else
    skip "no Shift_JIS locale can be made here (localedef and the locales package)"
fi

pass
