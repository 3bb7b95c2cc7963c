#!/bin/bash
# A 1.44 MB FAT diskette with about 1.2 MB of random files, packed into volumes
# of at most 720K: the set verifies, every one-byte change is found and named,
# info shows the geometry and the texts, and extract gives the image back.
# Runs against the Linux build and the Windows build alike.
source "${E2E_DIR:-$(dirname "$0")}/lib.sh"
cd "$SCRATCH" || exit 1

seeded_bytes 600000 8 >r1.bin
seeded_bytes 600000 9 >r2.bin
head -c 20000 /dev/zero >zeros.bin
make_fat_image 1440 disk.img r1.bin r2.bin zeros.bin
printf '@prolog\nようこそ\n@pause\nready?\n@epilog\nおわり\n' >messages.txt

# The program is the stub; a sanitizer build of it is larger than a 720K
# volume, and then a stand-in of ordinary size carries the set.
stub=$REPRODISK
if [ "$(stat -c %s "$stub")" -gt 500000 ]; then
    seeded_bytes 400000 18 >stand-in.exe
    stub=stand-in.exe
fi
$RUN "$REPRODISK_TOOL" pack --image disk.img --messages messages.txt --volume-size 720k \
    --stub "$stub" --key 4660 --stamp 1700000000 SETUP.EXE >pack.out || fail "pack failed: $(cat pack.out)"
for f in SETUP.EXE SETUP1.DAT SETUP2.DAT; do
    [ -f "$f" ] || fail "$f was not written"
    [ "$(stat -c %s "$f")" -le 737280 ] || fail "$f is larger than 720K"
done
[ ! -e SETUP3.DAT ] || fail "a fourth volume was written"

$RUN "$REPRODISK_TOOL" verify SETUP.EXE >verify.out || fail "verify of the sound set failed"
verify_out=$(program_text verify.out)
assert_contains "verify reports success" "SETUP.EXE: 3 volumes and" "$verify_out"
assert_contains "verify reports success" "every CRC holds" "$verify_out"

$RUN "$REPRODISK_TOOL" info SETUP.EXE >info.out || fail "info failed"
info=$(program_text info.out)
assert_contains "info names the set" "Set SETUP.EXE: 3 volumes, stamp 1700000000" "$info"
assert_contains "info lists volume 2" "volume 2 of 3  SETUP1.DAT" "$info"
assert_contains "info gives the geometry" \
    "Geometry: 1.44 MB diskette, 512 bytes per sector, 2880 sectors, 18 sectors per track, 2 heads, 80 cylinders, media F0" \
    "$info"
assert_contains "info shows the texts" "Messages before the work:
  | ようこそ
  [Enter]
  | ready?
Messages after the work:
  | おわり" "$info"
assert_contains "info gives the sizes" "Data: 1483222 bytes decoded" "$info"

# Extraction gives the very image back (its serial number included).
$RUN "$REPRODISK_TOOL" extract SETUP.EXE --image back.img >/dev/null || fail "extract --image failed"
assert_files_equal "extracted image" disk.img back.img
cp back.img before.img
assert_status "extract over an existing image" 1 $RUN "$REPRODISK_TOOL" extract SETUP.EXE --image back.img
assert_files_equal "the existing image is left as it was" before.img back.img
$RUN "$REPRODISK_TOOL" extract SETUP.EXE --image back.img --force >/dev/null || fail "extract --force failed"
assert_files_equal "extracted image after --force" disk.img back.img

# One changed byte anywhere: verify fails and names the file and the check.
corrupt_and_verify() {
    local file=$1 offset=$2 expected=$3
    rm -rf corrupt && mkdir corrupt && cp SETUP.EXE SETUP1.DAT SETUP2.DAT corrupt/
    local old
    old=$(od -An -tu1 -j "$offset" -N1 "corrupt/$file" | tr -d ' ')
    printf "$(printf '\\%03o' $(((old + 1) % 256)))" |
        dd of="corrupt/$file" bs=1 seek="$offset" conv=notrunc status=none
    local status=0 errors
    $RUN "$REPRODISK_TOOL" verify corrupt/SETUP.EXE 2>errors.txt >/dev/null || status=$?
    errors=$(program_text errors.txt)
    [ "$status" -eq 1 ] || fail "verify after changing $file at $offset: status $status"
    assert_contains "verify names the fault of $file at $offset" "$expected" "$errors"
}
stub_size=$(stat -c %s "$stub")
size1=$(stat -c %s SETUP.EXE)
size3=$(stat -c %s SETUP2.DAT)
corrupt_and_verify SETUP.EXE 1000 "reprodisk-tool: SETUP.EXE: CRC1"
corrupt_and_verify SETUP.EXE "$stub_size" "reprodisk-tool: SETUP.EXE: CRC1"
corrupt_and_verify SETUP.EXE $((stub_size + 4)) "reprodisk-tool: SETUP.EXE: CRC2"
corrupt_and_verify SETUP.EXE $((size1 - 300)) "reprodisk-tool: SETUP.EXE: CRC2"
corrupt_and_verify SETUP1.DAT 5 "reprodisk-tool: SETUP1.DAT: CRC2"
corrupt_and_verify SETUP1.DAT 400000 "reprodisk-tool: SETUP1.DAT: CRC2"
corrupt_and_verify SETUP2.DAT $((size3 - 1)) "reprodisk-tool: SETUP2.DAT: CRC2"

# A changed block whose volume CRCs were made to hold again: the block's own
# CRC finds it, and the message names the block.
if command -v python3 >/dev/null; then
    rm -rf block && mkdir block && cp SETUP.EXE SETUP1.DAT SETUP2.DAT block/
    python3 - block/SETUP1.DAT <<'EOF'
import sys, zlib, struct
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
data[300000] ^= 0x01
# This CRC starts at 0 and is not inverted: zlib's with both undone.
crc = lambda b: ~zlib.crc32(bytes(b), 0xFFFFFFFF) & 0xFFFFFFFF
data[-4:] = struct.pack('<I', crc(data[:-4]))
open(path, 'wb').write(data)
EOF
    status=0
    $RUN "$REPRODISK_TOOL" verify block/SETUP.EXE 2>errors.txt >/dev/null || status=$?
    errors=$(program_text errors.txt)
    [ "$status" -eq 1 ] || fail "verify of a changed block: status $status"
    assert_contains "verify names the block" "reprodisk-tool: SETUP1.DAT: block " "$errors"
    assert_contains "verify names the check" "CRC error" "$errors"
fi

# A missing companion and one of another set are named too.
rm -rf missing && mkdir missing && cp SETUP.EXE SETUP1.DAT missing/
status=0
$RUN "$REPRODISK_TOOL" verify missing/SETUP.EXE 2>errors.txt >/dev/null || status=$?
errors=$(program_text errors.txt)
[ "$status" -eq 1 ] || fail "verify without SETUP2.DAT: status $status"
assert_contains "verify names the missing companion" "SETUP2.DAT" "$errors"

$RUN "$REPRODISK_TOOL" pack --image disk.img --volume-size 720k --stub "$stub" --stamp 1700000001 OTHER.EXE >/dev/null ||
    fail "pack of the second set failed"
rm -rf mixed && mkdir mixed && cp SETUP.EXE SETUP1.DAT mixed/ && cp OTHER2.DAT mixed/SETUP2.DAT
status=0
$RUN "$REPRODISK_TOOL" verify mixed/SETUP.EXE 2>errors.txt >/dev/null || status=$?
errors=$(program_text errors.txt)
[ "$status" -eq 1 ] || fail "verify with a companion of another set: status $status"
assert_contains "verify names the stranger" "SETUP2.DAT" "$errors"

pass
