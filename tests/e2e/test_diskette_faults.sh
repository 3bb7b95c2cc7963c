#!/usr/bin/env bash
# The recovery paths of the track loop, driven by injected faults: a write
# that fails once is retried, one that fails twice stops; a track that reads
# back different stops; the one-drive PC where program and target share drive
# A, whose every write after a prompt meets a changed diskette; and a diskette
# swapped for another between two tracks.
source "$(dirname "$0")/lib.sh"

ANSWERS=$'y\ny\n\ny\n'
cd "$SCRATCH" || fail "no scratch folder"
mkdir pkg
printf 'contents\r\n' >FILE.TXT
seeded_bytes 300000 13 >BIG.BIN
make_fat_image 1440 source.img FILE.TXT BIG.BIN
"$REPRODISK_TOOL" pack --image source.img pkg/SETUP.EXE >/dev/null || fail "pack failed"

TRACK=$((18 * 512))
IO_ERROR='ディスケット入出力時にエラーが起きました'

# run_setup STATUS OPTION...: runs the program from pkg with a fresh debug log
# onto target.img and checks its exit status.
run_setup() {
    local expected=$1 status=0
    shift
    rm -f pkg/SETUP.LOG
    printf '%s' "$ANSWERS" | pkg/SETUP.EXE --floppy=A:target.img "$@" A: /debug >out.txt || status=$?
    assert_eq "exit status (options: $*)" "$expected" "$status"
}

# same_tracks FILE1 FILE2 FIRST COUNT: COUNT tracks from FIRST (0/0 = 0, 0/1 = 1, ...)
# are equal, the serial number of the boot sector left out.
same_tracks() {
    cmp -s <(tail -c +$(($3 * TRACK + 44)) "$1" | head -c $(($4 * TRACK - 43))) \
        <(tail -c +$(($3 * TRACK + 44)) "$2" | head -c $(($4 * TRACK - 43))) ||
        fail "tracks $3 to $(($3 + $4 - 1)) of $1 and $2 differ"
}

# A write of track 3/1 fails once: confirmed by the serial number, retried, logged.
make_fat_image 1440 target.img
run_setup 0 --fault=write:3.1:04
same_tracks source.img target.img 0 160
assert_contains "retry logged" $'3.0 verified..3.1 retried.\n3.1 verified..' "$(cat pkg/SETUP.LOG)"
assert_eq "one retry" 1 "$(grep -c retried pkg/SETUP.LOG)"

# It fails twice: the run stops there, tracks before it written, the rest not.
make_fat_image 1440 target.img
cp target.img before.img
run_setup 1 --fault=write:3.1:04:2
assert_contains "second failure" "$(to_cp932 "SETUP: $IO_ERROR")" "$(cat out.txt)"
same_tracks source.img target.img 0 7
same_tracks before.img target.img 7 153

# Track 2/0 reads back with a byte changed.
make_fat_image 1440 target.img
run_setup 1 --fault=verify:2.0
assert_contains "verify mismatch" "$(to_cp932 "SETUP: $IO_ERROR")" "$(cat out.txt)"
log=$(cat pkg/SETUP.LOG)
assert_contains "verified up to the bad track" "1.1 verified..$(to_cp932 "$IO_ERROR")" "$log"

# One drive: the program diskette (the folder pkg as drive A) and the target
# take turns in the one drive. Every track prompts for the target and meets
# the changed diskette on its write; the log prompts for the program diskette.
ONE_DRIVE=(--drive=A:"$SCRATCH/pkg" --floppy-drives=1)
make_fat_image 1440 target.img
run_setup 0 "${ONE_DRIVE[@]}"
same_tracks source.img target.img 0 160
assert_eq "every track retried" 160 "$(grep -c retried pkg/SETUP.LOG)"
assert_eq "every track verified" 160 "$(grep -o 'verified\.\.' pkg/SETUP.LOG | wc -l)"
prompts=$(from_cp932 <out.txt | tr '\r' '\n' | sed -n 's/^\(.*\)を$/\1/p' | uniq -c | awk '{print $1}' | sort -u)
assert_eq "prompts alternate, never twice in a row" 1 "$prompts"
target_prompts=$(from_cp932 <out.txt | tr '\r' '\n' | grep -c '^作成用ディスケットを$')
assert_eq "one target prompt a track" 160 "$target_prompts"
mdir -i target.img -b :: | grep -q BIG.BIN || fail "one-drive target lacks BIG.BIN"

# The same, but at the 5th prompt (the target for track 0/1) the operator puts
# in another formatted diskette: its serial number gives it away.
make_fat_image 1440 target.img
make_fat_image 1440 other.img
cp other.img other-before.img
run_setup 1 "${ONE_DRIVE[@]}" --fault=swap:5:"$SCRATCH/other.img"
assert_contains "swapped diskette" "$(to_cp932 'SETUP: ディスケットが正しくないため処理を中断しました。')" \
    "$(cat out.txt)"
cmp -s other.img other-before.img || fail "the swapped-in diskette was written"
same_tracks source.img target.img 0 1

pass
