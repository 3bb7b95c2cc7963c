#!/usr/bin/env bash
# The DOS program (pack --for dos) writes a 1.44 MB diskette in DOSBox through
# INT 13h onto the image mounted as A:, beside the Linux build writing the
# same set onto a copy of the same blank image: both images equal the source
# but for the target's own serial number, mtools and fsck.fat take them, and
# the console is the Linux build's but for the line ends. Vector 1Eh and the
# diskette parameter table it points at are as they were before the run: the
# writer changes a copy of its own.
source "${E2E_DIR:-$(dirname "$0")}/lib.sh"
source "${E2E_DIR:-$(dirname "$0")}/dos.sh"
dos_start
cd "$SCRATCH" || exit 1

printf 'hello from a diskette\r\n' >HELLO.TXT
seeded_bytes 900000 15 >PAYLOAD.BIN
make_fat_image 1440 source.img HELLO.TXT PAYLOAD.BIN
make_fat_image 1440 blank.img
cp blank.img dos_a.img
cp blank.img linux_a.img

# PROBE.COM writes vector 1Eh, vectors 23h and 24h and 16 bytes of the table
# behind 1Eh to standard output.
cat >probe.S <<'PROBE'
    .code16
    .text
    .global _start
_start:
    xorw %ax, %ax
    movw %ax, %ds
    movw $0x78, %dx
    movw $4, %cx
    call write
    movw $0x8C, %dx
    movw $8, %cx
    call write
    ldsw 0x78, %dx
    movw $16, %cx
    call write
    movw $0x4C00, %ax
    int $0x21
write:
    movw $1, %bx
    movb $0x40, %ah
    int $0x21
    ret
PROBE
as --32 probe.S -o probe.o && ld -m elf_i386 -Ttext 0x100 --oformat binary -e _start probe.o -o "$DOS_C/PROBE.COM" ||
    fail "cannot make PROBE.COM"

mkdir -p "$DOS_C/DISK"
"$REPRODISK_TOOL" pack --for dos --image source.img --key 7 --stamp 99 "$DOS_C/DISK/SETUP.EXE" >/dev/null ||
    fail "pack --for dos failed"
dos_mirror
dos_batch 'PROBE > BEFORE.BIN'
dos_scenario DISKETTE DISK 'y\ny\n\ny\n' A:
dos_batch 'PROBE > AFTER.BIN'
dos_run "$SCRATCH/dos_a.img"

[ "$(stat -c %s "$DOS_C/BEFORE.BIN")" -eq 28 ] || fail "PROBE.COM wrote no vectors"
assert_files_equal "vectors and the diskette parameter table after the run" \
    "$DOS_C/BEFORE.BIN" "$DOS_C/AFTER.BIN"

dos_compare DISKETTE
assert_eq "diskette: status" 0 "$(dos_status DISKETTE)"
for image in dos_a.img linux_a.img; do
    cmp -s <(head -c 39 source.img) <(head -c 39 "$image") &&
        cmp -s <(tail -c +44 source.img) <(tail -c +44 "$image") ||
        fail "$image differs from the source beyond the serial number"
    cmp -s <(head -c 43 "$image" | tail -c 4) <(head -c 43 blank.img | tail -c 4) ||
        fail "$image lost the target's serial number"
    fsck.fat -n "$image" >/dev/null || fail "fsck.fat does not take $image"
    listing=$(mdir -i "$image" ::)
    assert_contains "$image: mdir lists HELLO.TXT" "HELLO    TXT" "$listing"
    assert_contains "$image: mdir lists PAYLOAD.BIN" "PAYLOAD  BIN    900000" "$listing"
done

pass
