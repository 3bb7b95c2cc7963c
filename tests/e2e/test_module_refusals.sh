#!/bin/bash
# Module runs that stop part way: a full disk, a file where a folder must go,
# a path deeper than the ten levels DOS directory creation examines. Each ends
# with its error line and status 1; what was written before stays.
source "$(dirname "$0")/lib.sh"

DRIVE_C=$SCRATCH/C
mkdir -p "$DRIVE_C"

# Packs folder $1 as C:\$2\SETUP.EXE.
pack_folder() {
    mkdir -p "$DRIVE_C/$2"
    assert_status "pack $1" 0 "$REPRODISK_TOOL" pack --dir "$1" "$DRIVE_C/$2/SETUP.EXE" >/dev/null
}

# Runs C:\$1\SETUP.EXE with target $2 and more host options; leaves the exit
# status in $status and the last line of standard output, in UTF-8, in $last.
run_setup() {
    local package=$1 target=$2
    shift 2
    status=0
    printf 'y\ny\n' | "$DRIVE_C/$package/SETUP.EXE" --drive=C:"$DRIVE_C" --console=cp932 "$@" "$target" \
        > "$SCRATCH/stdout" || status=$?
    last=$(tail -n 1 "$SCRATCH/stdout" | from_cp932)
}

# --- a full disk: the first file whole, the second cut where the disk filled
FULL=$SCRATCH/FULL
mkdir -p "$FULL"
seeded_bytes 100000 30 > "$FULL/A.BIN"
seeded_bytes 200000 31 > "$FULL/B.BIN"
printf 'never\n' > "$FULL/C.TXT"
pack_folder "$FULL" FULLPKG
run_setup FULLPKG 'C:\FULL' --fault=diskfull:150000
assert_eq "disk full: exit status" 1 "$status"
assert_eq "disk full: error line" "SETUP: ファイルの入出力エラーがおきました" "$last"
assert_files_equal "disk full: the file before" "$FULL/A.BIN" "$DRIVE_C/FULL/A.BIN"
written=$(stat -c %s "$DRIVE_C/FULL/B.BIN")
[ "$written" -lt 200000 ] || fail "disk full: B.BIN should be cut short, has $written bytes"
cmp -n "$written" "$FULL/B.BIN" "$DRIVE_C/FULL/B.BIN" >&2 || fail "disk full: B.BIN is not a prefix"
[ ! -e "$DRIVE_C/FULL/C.TXT" ] || fail "disk full: C.TXT was written after the failure"
assert_contains "disk full: A.BIN reported" "C:\\FULL\\A.BIN[100000]" "$(from_cp932 < "$SCRATCH/stdout")"

# --- a file stands where a folder of the module must go
NESTED=$SCRATCH/NESTED
mkdir -p "$NESTED/SUB"
printf 'x\n' > "$NESTED/SUB/X.TXT"
pack_folder "$NESTED" NESTPKG
mkdir -p "$DRIVE_C/OUT"
printf 'in the way\n' > "$DRIVE_C/OUT/SUB"
run_setup NESTPKG 'C:\OUT'
assert_eq "file in the way: exit status" 1 "$status"
assert_eq "file in the way: error line" \
    "SETUP: ディレクトリー C:\\OUT\\SUB を作成できなかったため処理を中断しました" "$last"
assert_eq "file in the way: kept" "in the way" "$(cat "$DRIVE_C/OUT/SUB")"

# --- eleven levels below C:\: the root entry and nine levels are examined
DEEP=$SCRATCH/DEEP
LEVELS=L1/L2/L3/L4/L5/L6/L7/L8/L9/L10
mkdir -p "$DEEP/$LEVELS"
printf 'deep\n' > "$DEEP/$LEVELS/X.TXT"
pack_folder "$DEEP" DEEPPKG
run_setup DEEPPKG 'C:\'
assert_eq "eleven levels: exit status" 1 "$status"
assert_eq "eleven levels: error line" \
    "SETUP: ファイル C:\\L1\\L2\\L3\\L4\\L5\\L6\\L7\\L8\\L9\\L10\\X.TXT をオープンできません" "$last"
[ -d "$DRIVE_C/L1/L2/L3/L4/L5/L6/L7/L8/L9" ] || fail "eleven levels: nine levels should be made"
[ ! -e "$DRIVE_C/L1/L2/L3/L4/L5/L6/L7/L8/L9/L10" ] || fail "eleven levels: the tenth level was made"

pass
