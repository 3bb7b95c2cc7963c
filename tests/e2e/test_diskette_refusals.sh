#!/usr/bin/env bash
# Targets the writer must refuse before it writes anything: another format, a
# blank diskette, an unformatted one, no diskette at all, and an operator who
# does not want the diskette erased.
source "$(dirname "$0")/lib.sh"

ANSWERS=$'y\ny\n\ny\n'
cd "$SCRATCH" || fail "no scratch folder"
printf 'some text\r\n' >NOTE.TXT
make_fat_image 1440 source.img NOTE.TXT
"$REPRODISK_TOOL" pack --image source.img SETUP.EXE >/dev/null || fail "pack failed"

# refused NAME MESSAGE [answers]: the run on target.img ends with status 1 and
# the error line of MESSAGE; target.img is as it was.
refused() {
    local name=$1 message=$2 answers=${3:-$ANSWERS} floppy=--floppy=A:target.img status=0
    [ -e target.img ] || floppy=
    [ -e target.img ] && cp target.img before.img
    printf '%s' "$answers" | ./SETUP.EXE $floppy A: >out.txt || status=$?
    assert_eq "$name: exit status" 1 "$status"
    if [ -n "$message" ]; then
        assert_contains "$name: error line" "$(to_cp932 "SETUP: $message")" "$(cat out.txt)"
    fi
    [ -e target.img ] && { cmp -s before.img target.img || fail "$name: target.img was written"; }
    rm -f target.img before.img
}

WRONG_TYPE='ディスケットのタイプが正しくないため処理を中断しました'
IO_ERROR='ディスケット入出力時にエラーが起きました'

make_fat_image 720 target.img
refused "720K target under a 1.44M image" "$WRONG_TYPE"

head -c 1474560 /dev/zero >target.img
refused "blank target" "$WRONG_TYPE"

: >target.img
refused "unformatted target" "$IO_ERROR"

refused "no diskette in drive A" "$IO_ERROR"

make_fat_image 1440 target.img
refused "erase warning answered no" "" $'y\ny\n\nn\n'
case $(from_cp932 <out.txt) in
    *SETUP:*) fail "a refused erase warning printed an error line" ;;
esac

make_fat_image 1440 target.img
chmod a-w target.img
refused "write-protected target" "$IO_ERROR"

pass
