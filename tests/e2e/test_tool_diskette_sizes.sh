#!/bin/bash
# Every standard PC diskette size packs, verifies and extracts back to the very
# same image; the 2.88 MB format, whose tracks exceed the program's 16,384-byte
# track buffer, and images whose size disagrees with their boot sector are
# refused. Runs against the Linux build and the Windows build alike.
source "${E2E_DIR:-$(dirname "$0")}/lib.sh"
cd "$SCRATCH" || exit 1

seeded_bytes 40000 9 >payload.bin
while IFS="|" read -r kb name geometry; do
    make_fat_image "$kb" "d$kb.img" payload.bin
    $RUN "$REPRODISK_TOOL" pack --image "d$kb.img" --stamp 1 "D$kb.EXE" >/dev/null || fail "pack of ${kb}K failed"
    $RUN "$REPRODISK_TOOL" verify "D$kb.EXE" >/dev/null || fail "verify of ${kb}K failed"
    $RUN "$REPRODISK_TOOL" info "D$kb.EXE" >info.out || fail "info of ${kb}K failed"
    info=$(program_text info.out)
    assert_contains "geometry of ${kb}K" "Geometry: $name diskette, $geometry" "$info"
    $RUN "$REPRODISK_TOOL" extract "D$kb.EXE" --image "back$kb.img" >/dev/null || fail "extract of ${kb}K failed"
    assert_files_equal "${kb}K round trip" "d$kb.img" "back$kb.img"
done <<'TABLE'
160|160 KB|512 bytes per sector, 320 sectors, 8 sectors per track, 1 head, 40 cylinders, media FE
180|180 KB|512 bytes per sector, 360 sectors, 9 sectors per track, 1 head, 40 cylinders, media FC
320|320 KB|512 bytes per sector, 640 sectors, 8 sectors per track, 2 heads, 40 cylinders, media FF
360|360 KB|512 bytes per sector, 720 sectors, 9 sectors per track, 2 heads, 40 cylinders, media FD
720|720 KB|512 bytes per sector, 1440 sectors, 9 sectors per track, 2 heads, 80 cylinders, media F9
1200|1.2 MB|512 bytes per sector, 2400 sectors, 15 sectors per track, 2 heads, 80 cylinders, media F9
1232|1.25 MB|1024 bytes per sector, 1232 sectors, 8 sectors per track, 2 heads, 77 cylinders, media FE
1440|1.44 MB|512 bytes per sector, 2880 sectors, 18 sectors per track, 2 heads, 80 cylinders, media F0
TABLE

refuse_image() {
    local what=$1 image=$2 expected=$3
    local status=0 errors
    $RUN "$REPRODISK_TOOL" pack --image "$image" --stamp 1 BAD.EXE 2>errors.txt >/dev/null || status=$?
    errors=$(program_text errors.txt)
    assert_eq "pack of $what" 1 "$status"
    assert_contains "pack explains $what" "$expected" "$errors"
    [ ! -e BAD.EXE ] || fail "BAD.EXE was written for $what"
}
make_fat_image 2880 d2880.img
refuse_image "a 2.88 MB image" d2880.img "16,384 bytes"
head -c 1474048 d1440.img >short.img
refuse_image "an image shorter than its boot sector says" short.img "describes 1474560 bytes"
head -c 1474560 /dev/zero >blank.img
refuse_image "an image with no boot sector" blank.img "no DOS boot sector"
# A raw boot image: the first sector is code (cli; xor ax,ax; mov ss,ax ...),
# no parameter block. The refusal says why, plainly.
{ printf '\xfa\x31\xc0\x8e\xd0\xbc\x00\x7c\xfb\xeb\xfe'; head -c 1474549 /dev/zero; } >rescue.img
refuse_image "a raw boot image" rescue.img \
    "image \"rescue.img\": no DOS boot sector: a raw boot image (such as a rescue floppy whose first sector is code) cannot be packed, since the program writes onto a formatted DOS diskette of the format that sector gives and puts the target's serial number into its bytes 39 to 42"

pass
