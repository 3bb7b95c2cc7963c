#!/usr/bin/env bash
# A reproduced diskette image mounts in DOSBox as it is, and DIR lists its
# files there. DOSBox runs headless; make test installs it. Where it is
# missing or cannot run, the test is skipped (and fails under CI).
source "$(dirname "$0")/lib.sh"

command -v dosbox >/dev/null || skip "dosbox is not installed (make test installs it: apt-get install dosbox)"

cd "$SCRATCH" || fail "no scratch folder"
printf 'hello from a diskette\r\n' >HELLO.TXT
seeded_bytes 50000 11 >PAYLOAD.BIN
make_fat_image 1440 source.img HELLO.TXT PAYLOAD.BIN
"$REPRODISK_TOOL" pack --image source.img SETUP.EXE >/dev/null || fail "pack failed"
make_fat_image 1440 disk.img
printf 'y\ny\n\ny\n' | ./SETUP.EXE --floppy=A:disk.img A: >/dev/null || fail "reproduction failed"

mkdir -p home drive_c
export HOME="$SCRATCH/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
timeout 60 dosbox -exit -c "mount c $SCRATCH/drive_c" -c "imgmount a $SCRATCH/disk.img -t floppy" \
    -c "dir a: > c:\\dir.txt" -c "exit" >dosbox.log 2>&1 ||
    skip "dosbox cannot run headless here: $(tail -n 3 dosbox.log | tr '\n' ' ')"
listing=$(cat drive_c/* 2>/dev/null | tr -d '\r')
[ -n "$listing" ] || skip "dosbox wrote no listing: $(tail -n 3 dosbox.log | tr '\n' ' ')"

assert_contains "DIR lists HELLO.TXT" "HELLO    TXT                 23" "$listing"
assert_contains "DIR lists PAYLOAD.BIN" "PAYLOAD  BIN             50,000" "$listing"
assert_contains "two files" "2 File(s)" "$listing"

pass
