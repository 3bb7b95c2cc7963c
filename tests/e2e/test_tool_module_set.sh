#!/bin/bash
# A folder with a Japanese file name, a subfolder, an empty and a read-only
# file packed as a module: info lists it, extract --to gives the same files
# with their dates and attributes back, and nothing is replaced without --force.
# Runs against the Linux build and the Windows build alike.
source "${E2E_DIR:-$(dirname "$0")}/lib.sh"
cd "$SCRATCH" || exit 1
export TZ=UTC

mkdir -p src/SUB/DEEP src/EMPTY
printf 'hello\n' >src/README.TXT
printf 'nihongo\n' >"src/SUB/日本語.TXT"
seeded_bytes 70000 12 >src/SUB/DEEP/DATA.BIN
: >src/ZERO.DAT
printf 'keep\n' >src/RO.TXT
chmod 444 src/RO.TXT
touch -d '2001-03-04 13:14:16' src/README.TXT "src/SUB/日本語.TXT" src/ZERO.DAT src/RO.TXT
touch -d '1999-12-31 23:59:58' src/SUB/DEEP/DATA.BIN

$RUN "$REPRODISK_TOOL" pack --dir src --stamp 42 --key 7 INSTALL.EXE >/dev/null || fail "pack --dir failed"
$RUN "$REPRODISK_TOOL" verify INSTALL.EXE >/dev/null || fail "verify of the module failed"

# Under Wine every file carries the archive attribute.
a=-
on_windows && a=A
$RUN "$REPRODISK_TOOL" info INSTALL.EXE >info.out || fail "info failed"
info=$(program_text info.out)
assert_contains "info lists the files in DOS name order" "Mode: files
  2001-03-04 13:14:16  ---$a          6  README.TXT
  2001-03-04 13:14:16  R--$a          5  RO.TXT
  1999-12-31 23:59:58  ---$a      70000  SUB\\DEEP\\DATA.BIN
  2001-03-04 13:14:16  ---$a          8  SUB\\日本語.TXT
  2001-03-04 13:14:16  ---$a          0  ZERO.DAT
  5 files, 70019 bytes" "$info"

$RUN "$REPRODISK_TOOL" extract INSTALL.EXE --to dest >extract.out || fail "extract --to failed"
out=$(program_text extract.out)
assert_contains "extract reports each file" "created SUB\\日本語.TXT (8 bytes)" "$out"
chmod u+w dest/RO.TXT src/RO.TXT
diff -r src dest >diff.out 2>&1
assert_eq "extracted files (the empty folder is not stored)" "Only in src: EMPTY" "$(cat diff.out)"
for f in README.TXT "SUB/日本語.TXT" SUB/DEEP/DATA.BIN ZERO.DAT RO.TXT; do
    assert_eq "modification time of $f" "$(stat -c %Y "src/$f")" "$(stat -c %Y "dest/$f")"
done
chmod a-w dest/RO.TXT
$RUN "$REPRODISK_TOOL" extract INSTALL.EXE --to dest2 >/dev/null || fail "second extract failed"
case $(stat -c %A dest2/RO.TXT) in *w*) fail "RO.TXT lost its read-only attribute" ;; esac

# Files already there are not replaced without --force.
printf 'mine\n' >dest2/README.TXT
status=0
$RUN "$REPRODISK_TOOL" extract INSTALL.EXE --to dest2 2>errors.txt >/dev/null || status=$?
errors=$(program_text errors.txt)
assert_eq "extract over existing files" 1 "$status"
assert_contains "extract names a file in the way" "is there already" "$errors"
assert_eq "the file in the way is kept" "mine" "$(cat dest2/README.TXT)"
chmod u+w dest2/RO.TXT
$RUN "$REPRODISK_TOOL" extract INSTALL.EXE --to dest2 --force >/dev/null || fail "extract --force failed"
assert_eq "--force replaces" "hello" "$(cat dest2/README.TXT)"

# A module set is no image, and an image set no module.
assert_status "extract --image of a module" 1 $RUN "$REPRODISK_TOOL" extract INSTALL.EXE --image x.img
[ ! -e x.img ] || fail "x.img was written"

# What a module cannot hold is refused, naming the file.
refuse_folder() {
    local what=$1 expected=$2
    local status=0 errors
    $RUN "$REPRODISK_TOOL" pack --dir bad --stamp 1 BAD.EXE 2>errors.txt >/dev/null || status=$?
    errors=$(program_text errors.txt)
    assert_eq "pack of a folder with $what" 1 "$status"
    assert_contains "pack names $what" "$expected" "$errors"
    [ ! -e BAD.EXE ] || fail "BAD.EXE was written for $what"
    rm -rf bad
}
mkdir bad && : >'bad/what?.txt'
refuse_folder "a character DOS forbids" "what?.txt"
mkdir bad && : >"bad/smile😀.txt"
refuse_folder "a character code page 932 lacks" "code page 932"
# Wine shows a Unix link as the file it leads to, not as a reparse point.
if ! on_windows; then
    mkdir bad && : >bad/real.txt && ln -s real.txt bad/link.txt
    refuse_folder "a symbolic link" "link.txt"
fi
mkdir bad && : >bad/readme.txt && : >bad/README.TXT
refuse_folder "two names DOS takes for one" "the same DOS name"

pass
