#!/bin/bash
# What a target folder already holds is never written through, and the set
# being read is never written over, by the packed program and by
# reprodisk-tool extract --to, with and without --force: a link at a file's
# name is replaced and what it points to keeps everything; a link where the
# module has a folder is no folder; a module file named like a volume of the
# set, or a hard link to one, is refused before anything of it is written.
# --force replaces read-only files, and every name in the way is looked at
# before anything is written.
source "$(dirname "$0")/lib.sh"

DRIVE_C=$SCRATCH/C
ELSEWHERE=$SCRATCH/ELSEWHERE
mkdir -p "$DRIVE_C" "$ELSEWHERE/DIR"

# The files outside every target, and what they must stay.
printf 'victim\n' > "$ELSEWHERE/VICTIM"
chmod 600 "$ELSEWHERE/VICTIM"
printf 'partner\n' > "$ELSEWHERE/PARTNER"
touch -d '2000-01-01 00:00:00' "$ELSEWHERE/VICTIM" "$ELSEWHERE/PARTNER"
expect_elsewhere_untouched() {
    local what=$1
    assert_eq "$what: the victim's bytes" "victim" "$(cat "$ELSEWHERE/VICTIM")"
    assert_eq "$what: the victim's mode and time" "600 946684800" "$(stat -c '%a %Y' "$ELSEWHERE/VICTIM")"
    assert_eq "$what: the partner's bytes" "partner" "$(cat "$ELSEWHERE/PARTNER")"
    assert_eq "$what: the partner's time" "946684800" "$(stat -c '%Y' "$ELSEWHERE/PARTNER")"
    [ ! -e "$ELSEWHERE/CREATED" ] || fail "$what: the dangling link's target was created"
    [ -z "$(ls -A "$ELSEWHERE/DIR")" ] || fail "$what: files written through the folder link: $(ls -A "$ELSEWHERE/DIR")"
}

# A target folder with a link at each kind of name.
make_linked_target() {
    local folder=$1
    rm -rf "$folder"
    mkdir -p "$folder"
    ln -s "$ELSEWHERE/VICTIM" "$folder/FILE.TXT"
    ln -s "$ELSEWHERE/CREATED" "$folder/DANGLING.TXT"
    ln "$ELSEWHERE/PARTNER" "$folder/SHARED.TXT"
}

# A file the run made: its own, with the module's bytes.
expect_own_file() {
    local what=$1 path=$2 contents=$3
    [ -f "$path" ] && [ ! -L "$path" ] || fail "$what: $path is not a file of its own"
    assert_eq "$what: links of $path" 1 "$(stat -c %h "$path")"
    assert_eq "$what: bytes of $path" "$contents" "$(cat "$path")"
}

# --- the module: three files over links, then one below a folder link
MODULE=$SCRATCH/MODULE
mkdir -p "$MODULE/SUB"
printf 'one\n' > "$MODULE/FILE.TXT"
printf 'two\n' > "$MODULE/DANGLING.TXT"
printf 'three\n' > "$MODULE/SHARED.TXT"
printf 'below\n' > "$MODULE/SUB/A.TXT"
mkdir -p "$DRIVE_C/PKG"
assert_status "pack the module" 0 "$REPRODISK_TOOL" pack --dir "$MODULE" "$DRIVE_C/PKG/SETUP.EXE" >/dev/null

make_linked_target "$DRIVE_C/OUT"
ln -s "$ELSEWHERE/DIR" "$DRIVE_C/OUT/SUB"
status=0
printf 'y\ny\n' | "$DRIVE_C/PKG/SETUP.EXE" --drive=C:"$DRIVE_C" --console=cp932 'C:\OUT' \
    > "$SCRATCH/stdout" || status=$?
assert_eq "program over links: exit status" 1 "$status"
assert_eq "program over links: the error line" \
    "SETUP: ディレクトリー C:\\OUT\\SUB を作成できなかったため処理を中断しました" \
    "$(tail -n 1 "$SCRATCH/stdout" | from_cp932)"
expect_own_file "program over links" "$DRIVE_C/OUT/FILE.TXT" one
expect_own_file "program over links" "$DRIVE_C/OUT/DANGLING.TXT" two
expect_own_file "program over links" "$DRIVE_C/OUT/SHARED.TXT" three
expect_elsewhere_untouched "program over links"

# --- the tool: the same links are files in the way without --force, a
# folder link stops it before anything is written, and with --force the
# links at file names are replaced
T=$REPRODISK_TOOL
make_linked_target "$SCRATCH/dest"
ln -s "$ELSEWHERE/DIR" "$SCRATCH/dest/SUB"
status=0
errors=$("$T" extract "$DRIVE_C/PKG/SETUP.EXE" --to "$SCRATCH/dest" --force 2>&1 >/dev/null) || status=$?
assert_eq "tool, folder link: exit status" 1 "$status"
assert_eq "tool, folder link: the error line" "reprodisk-tool: $SCRATCH/dest/SUB: file exists" "$errors"
[ -L "$SCRATCH/dest/FILE.TXT" ] || fail "tool, folder link: FILE.TXT was written before the check"
expect_elsewhere_untouched "tool, folder link"

rm "$SCRATCH/dest/SUB"
status=0
errors=$("$T" extract "$DRIVE_C/PKG/SETUP.EXE" --to "$SCRATCH/dest" 2>&1 >/dev/null) || status=$?
assert_eq "tool over links without --force: exit status" 1 "$status"
assert_contains "tool over links without --force: a link is a file in the way" \
    "is there already (and 2 more); use --force to replace" "$errors"
expect_elsewhere_untouched "tool over links without --force"

assert_status "tool over links with --force" 0 "$T" extract "$DRIVE_C/PKG/SETUP.EXE" --to "$SCRATCH/dest" --force >/dev/null
expect_own_file "tool over links" "$SCRATCH/dest/FILE.TXT" one
expect_own_file "tool over links" "$SCRATCH/dest/DANGLING.TXT" two
expect_own_file "tool over links" "$SCRATCH/dest/SHARED.TXT" three
expect_own_file "tool over links" "$SCRATCH/dest/SUB/A.TXT" below
expect_elsewhere_untouched "tool over links"

# --- the set itself: a module whose first file is named like the set's
# companion, extracted into the package's own folder, while the companion
# is still to be read; and a hard link to the companion in another target.
# A small stand-in for the DOS program carries the set (read through
# --program), so that the volumes split at the same places in every build.
SETMOD=$SCRATCH/SETMOD
mkdir -p "$SETMOD" "$DRIVE_C/SET"
printf 'overwritten\n' > "$SETMOD/SETUP1.DAT"
seeded_bytes 300000 109 > "$SETMOD/ZZ.BIN"
head -c 4096 /dev/zero | sed 's/^\x00\x00/MZ/' > "$SCRATCH/stub.exe"
assert_status "pack the set" 0 "$T" pack --dir "$SETMOD" --stub "$SCRATCH/stub.exe" \
    --volume-size 200k "$DRIVE_C/SET/SETUP.EXE" >/dev/null
[ -e "$DRIVE_C/SET/SETUP1.DAT" ] || fail "the set should take two volumes"
cp -p "$DRIVE_C/SET/SETUP.EXE" "$DRIVE_C/SET/SETUP1.DAT" "$SCRATCH/"

run_set() {
    status=0
    printf 'y\ny\n' | "$REPRODISK" --program="$DRIVE_C/SET/SETUP.EXE" --drive=C:"$DRIVE_C" --console=cp932 "$1" \
        > "$SCRATCH/stdout" || status=$?
    last=$(tail -n 1 "$SCRATCH/stdout" | from_cp932)
}
run_set 'C:\SET'
assert_eq "program into its own folder: exit status" 1 "$status"
assert_eq "program into its own folder: the error line" \
    "SETUP: ファイル C:\\SET\\SETUP1.DAT をオープンできません" "$last"
assert_files_equal "program into its own folder: the companion" "$SCRATCH/SETUP1.DAT" "$DRIVE_C/SET/SETUP1.DAT"
assert_files_equal "program into its own folder: the program file" "$SCRATCH/SETUP.EXE" "$DRIVE_C/SET/SETUP.EXE"

mkdir -p "$DRIVE_C/HARD"
ln "$DRIVE_C/SET/SETUP1.DAT" "$DRIVE_C/HARD/SETUP1.DAT"
run_set 'C:\HARD'
assert_eq "hard link to a volume: exit status" 1 "$status"
assert_eq "hard link to a volume: the error line" \
    "SETUP: ファイル C:\\HARD\\SETUP1.DAT をオープンできません" "$last"
assert_files_equal "hard link to a volume: the companion" "$SCRATCH/SETUP1.DAT" "$DRIVE_C/SET/SETUP1.DAT"

status=0
errors=$("$T" extract "$DRIVE_C/SET/SETUP.EXE" --to "$DRIVE_C/SET" --force 2>&1 >/dev/null) || status=$?
assert_eq "tool into the set's folder: exit status" 1 "$status"
assert_eq "tool into the set's folder: the error line" \
    "reprodisk-tool: $DRIVE_C/SET/SETUP1.DAT: a file of the set being read" "$errors"
assert_files_equal "tool into the set's folder: the companion" "$SCRATCH/SETUP1.DAT" "$DRIVE_C/SET/SETUP1.DAT"
[ ! -e "$DRIVE_C/SET/ZZ.BIN" ] || fail "tool into the set's folder: ZZ.BIN was written"

# --- --force replaces read-only files, the tool's own earlier output among
# them, and checks every name before it writes anything
ROMOD=$SCRATCH/ROMOD
mkdir -p "$ROMOD"
printf 'first\n' > "$ROMOD/A.TXT"
printf 'kept read-only\n' > "$ROMOD/RO.TXT"
chmod a-w "$ROMOD/RO.TXT"
printf 'later\n' > "$ROMOD/Z.TXT"
assert_status "pack the read-only module" 0 "$T" pack --dir "$ROMOD" "$SCRATCH/RO.EXE" >/dev/null
assert_status "first extraction" 0 "$T" extract "$SCRATCH/RO.EXE" --to "$SCRATCH/ro" >/dev/null
chmod u+w "$SCRATCH/ro/A.TXT"
printf 'mine\n' > "$SCRATCH/ro/A.TXT"
assert_status "--force over the earlier output" 0 "$T" extract "$SCRATCH/RO.EXE" --to "$SCRATCH/ro" --force >/dev/null
assert_eq "--force: A.TXT replaced" "first" "$(cat "$SCRATCH/ro/A.TXT")"
assert_eq "--force: RO.TXT replaced and read-only again" "kept read-only r--" \
    "$(cat "$SCRATCH/ro/RO.TXT") $(stat -c %A "$SCRATCH/ro/RO.TXT" | cut -c2-4)"

printf 'mine\n' > "$SCRATCH/ro/A.TXT"
rm -f "$SCRATCH/ro/Z.TXT"
mkdir "$SCRATCH/ro/Z.TXT"
status=0
errors=$("$T" extract "$SCRATCH/RO.EXE" --to "$SCRATCH/ro" --force 2>&1 >/dev/null) || status=$?
assert_eq "a folder in the way of the last file: exit status" 1 "$status"
assert_eq "a folder in the way of the last file: the error line" \
    "reprodisk-tool: $SCRATCH/ro/Z.TXT: is a directory" "$errors"
assert_eq "a folder in the way of the last file: nothing written before" "mine" "$(cat "$SCRATCH/ro/A.TXT")"

pass
