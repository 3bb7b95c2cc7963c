#!/bin/bash
# A module packed into three volumes: the run reads across them; a companion
# that is missing, damaged, or from another set stops the run with its message
# and status 1. Volume 1 carries a small stand-in for a DOS
# executable, and reprodisk reads it through --program.
source "$(dirname "$0")/lib.sh"

DRIVE_C=$SCRATCH/C
mkdir -p "$DRIVE_C/PKG" "$SCRATCH/IN"
seeded_bytes 150000 10 > "$SCRATCH/IN/A.BIN"
seeded_bytes 150000 11 > "$SCRATCH/IN/B.BIN"
printf '@prolog\nfirst words\n@epilog\nlast words\n' > "$SCRATCH/messages.txt"
{ printf 'MZ'; head -c 998 /dev/zero; } > "$SCRATCH/stub.exe"

pack_set() {  # pack_set OUT.EXE STAMP
    assert_status "pack $1" 0 "$REPRODISK_TOOL" pack --dir "$SCRATCH/IN" --messages "$SCRATCH/messages.txt" \
        --volume-size 120k --stub "$SCRATCH/stub.exe" --stamp "$2" "$1" >/dev/null
}
pack_set "$DRIVE_C/PKG/SETUP.EXE" 1000
for f in SETUP.EXE SETUP1.DAT SETUP2.DAT; do
    [ -f "$DRIVE_C/PKG/$f" ] || fail "$f was not written"
done
[ ! -e "$DRIVE_C/PKG/SETUP3.DAT" ] || fail "a fourth volume was written"
mkdir -p "$SCRATCH/OTHER"
pack_set "$SCRATCH/OTHER/SETUP.EXE" 2000

# The last line as the console shows it: what follows the last carriage return.
last_line() {
    local line
    line=$(tail -n 1 <<< "$out")
    printf '%s' "${line##*$'\r'}"
}

# Runs C:\PKG\SETUP.EXE into C:\OUT with the answers y, y; leaves the status in
# $status and the whole output, in UTF-8, in $out.
run_setup() {
    rm -rf "$DRIVE_C/OUT"
    status=0
    printf 'y\ny\n' | "$REPRODISK" --program="$DRIVE_C/PKG/SETUP.EXE" --drive=C:"$DRIVE_C" --console=cp932 'C:\OUT' \
        > "$SCRATCH/stdout" || status=$?
    out=$(from_cp932 < "$SCRATCH/stdout")
}

# --- the whole set: both files come back, the texts are shown
run_setup
assert_eq "whole set: exit status" 0 "$status"
assert_files_equal "whole set: A.BIN" "$SCRATCH/IN/A.BIN" "$DRIVE_C/OUT/A.BIN"
assert_files_equal "whole set: B.BIN" "$SCRATCH/IN/B.BIN" "$DRIVE_C/OUT/B.BIN"
assert_contains "whole set: prologue" "first words" "$out"
assert_contains "whole set: epilogue" "last words" "$out"

# --- a companion missing beside a program on the hard disk
mv "$DRIVE_C/PKG/SETUP2.DAT" "$SCRATCH/SETUP2.DAT"
run_setup
assert_eq "missing companion: exit status" 1 "$status"
assert_eq "missing companion: error line" \
    "SETUP: このプログラムは同じディレクトリーに SETUP1.DAT SETUP2.DATが必要です" "$(last_line)"
[ ! -e "$DRIVE_C/OUT" ] || fail "missing companion: something was written"
mv "$SCRATCH/SETUP2.DAT" "$DRIVE_C/PKG/SETUP2.DAT"

# --- one changed byte in the last companion: found when the set reaches it
cp "$DRIVE_C/PKG/SETUP2.DAT" "$SCRATCH/SOUND2.DAT"
printf 'X' | dd of="$DRIVE_C/PKG/SETUP2.DAT" bs=1 seek=100 conv=notrunc status=none
run_setup
assert_eq "damaged companion: exit status" 1 "$status"
assert_eq "damaged companion: error line" "SETUP: ＣＲＣエラーがおきました" "$(last_line)"
cp "$SCRATCH/SOUND2.DAT" "$DRIVE_C/PKG/SETUP2.DAT"

# --- a sound companion of another set of the same count
cp "$SCRATCH/OTHER/SETUP1.DAT" "$DRIVE_C/PKG/SETUP1.DAT"
run_setup
assert_eq "companion of another set: exit status" 1 "$status"
assert_eq "companion of another set: error line" \
    "SETUP: ファイル C:\\PKG\\SETUP1.DAT が正しくありません" "$(last_line)"

# --- from a diskette in A: with a companion missing: the operator declines
DRIVE_A=$SCRATCH/A
mkdir -p "$DRIVE_A"
cp "$SCRATCH/OTHER/SETUP.EXE" "$SCRATCH/OTHER/SETUP1.DAT" "$DRIVE_A/"
status=0
printf 'n\n' | "$REPRODISK" --program="$DRIVE_A/SETUP.EXE" --drive=A:"$DRIVE_A" --drive=C:"$DRIVE_C" \
    --console=cp932 'C:\OUT2' \
    > "$SCRATCH/stdout" || status=$?
out=$(from_cp932 < "$SCRATCH/stdout")
assert_eq "declined from A: exit status" 1 "$status"
assert_contains "declined from A: the notice and the question" "このプログラムの実行には  SETUP1.DAT SETUP2.DATが必要です
ファイルのはいったディスケットを手元に用意してください
処理を続けますか？（Ｙ／Ｎ）" "$out"
case $out in
    *"SETUP: "*) fail "declined from A: an error line was printed: $out" ;;
esac
[ ! -e "$DRIVE_C/OUT2" ] || fail "declined from A: something was written"

pass
