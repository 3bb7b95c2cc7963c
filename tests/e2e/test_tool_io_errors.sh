#!/usr/bin/env bash
# The tool's I/O errors name the file, as the user would write it, and the
# system's reason: a full disk, a file-size limit, a folder where a file goes,
# a file where a folder goes; for pack, extract --to and extract --image.
# Exit status 1 and one error line each. The names in the way run against the
# Windows build too, which has no mount namespace and no file-size limit.
source "$(dirname "$0")/lib.sh"
cd "$SCRATCH" || exit 1
T=$REPRODISK_TOOL

mkdir module
printf 'small\r\n' >module/A.TXT
seeded_bytes 300000 12 >module/BIG.BIN
$RUN "$T" pack --dir module FILES.EXE >/dev/null || fail "pack of the folder"
printf 'x' >X.TXT
make_fat_image 360 disk.img X.TXT
$RUN "$T" pack --image disk.img IMAGE.EXE >/dev/null || fail "pack of the image"

# expect_error WHAT EXPECTED COMMAND...: status 1, and standard error is the
# one line "reprodisk-tool: EXPECTED", a path in it spelled as the host spells
# it ("\" on Windows).
expect_error() {
    local what=$1 expected=$2 status=0 errors
    shift 2
    "$@" 2>"$SCRATCH/errors.txt" >/dev/null || status=$?
    errors=$(program_text "$SCRATCH/errors.txt")
    on_windows && expected=${expected//\//\\}
    assert_eq "$what: exit status" 1 "$status"
    assert_eq "$what: the error line" "reprodisk-tool: $expected" "$errors"
}

# --- a full disk: a small tmpfs in a mount namespace of its own, where one
# can be had (root, or a user namespace); the file-size limit below shows the
# same path everywhere else.
cat >full.sh <<'EOF'
set -e
mount -t tmpfs -o size=128k tmpfs "$1"
shift
exec "$@"
EOF
mkdir SMALL
if on_windows; then
    in_full_disk=()
elif unshare -m true 2>/dev/null; then
    in_full_disk=(unshare -m bash full.sh SMALL)
elif unshare -rm true 2>/dev/null; then
    in_full_disk=(unshare -rm bash full.sh SMALL)
else
    in_full_disk=()
fi
if [ ${#in_full_disk[@]} -gt 0 ]; then
    expect_error "extract --to on a full disk" "SMALL/BIG.BIN: no space left on device" \
        "${in_full_disk[@]}" "$T" extract FILES.EXE --to SMALL
    expect_error "extract --image on a full disk" "SMALL/copy.img: no space left on device" \
        "${in_full_disk[@]}" "$T" extract IMAGE.EXE --image SMALL/copy.img
    expect_error "pack on a full disk" "SMALL/OUT.EXE: no space left on device" \
        "${in_full_disk[@]}" "$T" pack --dir module SMALL/OUT.EXE
    # Volume 1 fits, the companion does not: the message names the companion.
    seeded_bytes 2000 53 >stub.bin
    expect_error "pack of a companion on a full disk" "SMALL/OUT1.DAT: no space left on device" \
        "${in_full_disk[@]}" "$T" pack --dir module --stub stub.bin --volume-size 100k SMALL/OUT.EXE
elif ! on_windows; then
    echo "NOTE: no mount namespace here; the full disk is shown by the file-size limit only"
fi

# --- a file-size limit of 100 KiB (SIGXFSZ ignored, so that the write
# fails with EFBIG instead of ending the process)
limited() { (ulimit -f 100 && trap '' XFSZ && exec "$@"); }
if ! on_windows; then
    expect_error "extract --to over the size limit" "OUT/BIG.BIN: file too large" limited "$T" extract FILES.EXE --to OUT
    [ "$(stat -c %s OUT/A.TXT)" -eq 7 ] || fail "the file before the failure is not whole"
    expect_error "extract --image over the size limit" "copy.img: file too large" \
        limited "$T" extract IMAGE.EXE --image copy.img
    [ ! -e copy.img ] || fail "a failed image extraction left copy.img"
    [ -z "$(ls -A | grep partial)" ] || fail "a failed image extraction left its partial file"
    mkdir packed
    expect_error "pack over the size limit" "packed/OUT.EXE: file too large" limited "$T" pack --dir module packed/OUT.EXE
    [ -z "$(ls -A packed)" ] || fail "a failed pack left files: $(ls -A packed)"
fi

# --- names in the way (as root as well: these are no permission checks)
mkdir -p inway/A.TXT
expect_error "a folder where a file goes" "inway/A.TXT: is a directory" $RUN "$T" extract FILES.EXE --to inway --force
mkdir -p sub/SUB folder
printf 'y\n' >sub/SUB/F.TXT
$RUN "$T" pack --dir sub SUB.EXE >/dev/null || fail "pack of the nested folder"
printf 'file\n' >folder/SUB
expect_error "a file where a folder goes" "folder/SUB: file exists" $RUN "$T" extract SUB.EXE --to folder --force

pass
