#!/usr/bin/env bash
# A packed diskette image reproduced onto a formatted image in drive A, as an
# operator would run it: every size of the table, byte for byte but the
# target's own serial number, with and without verify; the progress lines and
# the debug log of a 1.44 MB run. Runs against the Linux build and the
# Windows build alike.
source "$(dirname "$0")/lib.sh"

# Answers: continue, copy notice, Enter for the new diskette, erase warning.
ANSWERS=$'y\ny\n\ny\n'
on_windows && ANSWERS=$'y\r\ny\r\n\r\ny\r\n'

printf 'first file\r\n' >"$SCRATCH/README.TXT"
seeded_bytes 70000 12 >"$SCRATCH/DATA.BIN"

# set_serial IMAGE HEX8: the volume serial number (boot sector bytes 39-42).
set_serial() {
    printf "$(printf '%s' "$2" | sed 's/\(..\)\(..\)\(..\)\(..\)/\\x\4\\x\3\\x\2\\x\1/')" |
        dd of="$1" bs=1 seek=39 conv=notrunc status=none
}

# expect_copy SOURCE TARGET_BEFORE TARGET_AFTER: equal but bytes 39-42, which
# are the target's own.
expect_copy() {
    local source=$1 before=$2 after=$3
    cmp -s <(head -c 39 "$source") <(head -c 39 "$after") || fail "$after: boot sector head differs"
    cmp -s <(tail -c +44 "$source") <(tail -c +44 "$after") || fail "$after: differs from $source after byte 42"
    cmp -s <(head -c 43 "$before" | tail -c 4) <(head -c 43 "$after" | tail -c 4) ||
        fail "$after: serial number is not the target's own"
}

for kb in 1440 720 360 1232; do
    dir="$SCRATCH/k$kb"
    mkdir -p "$dir"
    make_fat_image "$kb" "$dir/source.img" "$SCRATCH/README.TXT" "$SCRATCH/DATA.BIN"
    $RUN "$REPRODISK_TOOL" pack --image "$dir/source.img" "$dir/SETUP.EXE" >/dev/null ||
        fail "pack of the ${kb}K image failed"
    for verify in "" /n; do
        make_fat_image "$kb" "$dir/target.img"
        set_serial "$dir/target.img" 0BADF00D
        cp "$dir/target.img" "$dir/before.img"
        (cd "$dir" && printf '%s' "$ANSWERS" | $RUN ./SETUP.EXE --floppy=A:target.img A: $verify >out.txt) ||
            fail "${kb}K $verify: exit status $?"
        expect_copy "$dir/source.img" "$dir/before.img" "$dir/target.img"
        fsck.fat -n "$dir/target.img" >/dev/null || fail "${kb}K $verify: fsck.fat finds errors"
        listing=$(mdir -i "$dir/target.img" -b ::)
        assert_contains "${kb}K listing" "::/DATA.BIN" "$listing"
        mtype -i "$dir/target.img" ::/README.TXT | cmp -s - "$SCRATCH/README.TXT" ||
            fail "${kb}K $verify: README.TXT differs"
    done
done

# The 1.44 MB run in detail: 160 progress lines from 1 to 100 percent, the
# last before the closing line, and the log of a verified and an unverified run.
dir="$SCRATCH/k1440"
percent_lines() { program_text "$1" | from_cp932 | tr '\r' '\n' | sed -n 's/^作成が \([0-9]*\)％ 完了しました$/\1/p'; }
progress=$(percent_lines "$dir/out.txt")
assert_eq "progress line count" 160 "$(printf '%s\n' "$progress" | wc -l)"
assert_eq "first progress" 1 "$(printf '%s\n' "$progress" | head -n 1)"
assert_eq "last progress" 100 "$(printf '%s\n' "$progress" | tail -n 1)"
assert_contains "progress bytes" "$(to_cp932 '作成が 100％ 完了しました')"$'\r'"$(to_cp932 'ディスケットの作成が終了しました          ')"$'\n' \
    "$(program_text "$dir/out.txt"; echo .)"

for verify in "" /n; do
    make_fat_image 1440 "$dir/target.img"
    rm -f "$dir/SETUP.LOG"
    (cd "$dir" && printf '%s' "$ANSWERS" | $RUN ./SETUP.EXE --floppy=A:target.img A: /debug $verify >/dev/null) ||
        fail "debug run $verify failed"
    log=$(program_text "$dir/SETUP.LOG" | from_cp932)
    assert_contains "log $verify" $'1 track is 0.625000 %\n' "$log"
    if [ -z "$verify" ]; then
        assert_contains "verify buffer" $'read verify buf(9216) allocated\n' "$log"
        assert_contains "verify lines" $'0.0 verified..0.1 verified..1.0 verified..' "$log"
        assert_contains "last verify line" $'79.1 verified..ディスケットの作成が終了しました          \n' "$log"
    else
        case $log in *verif*) fail "/n run logs a verify line:
$log" ;; esac
    fi
done

pass
