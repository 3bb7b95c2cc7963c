#!/usr/bin/env bash
# Hints on standard error where newcomers stumble: a drive A: with neither a
# diskette nor a folder, a Unix path taken for a DOS switch, a program with no
# set appended. Each run's standard output and exit status are those of the
# same run without the hint, the hint stands before the first question, and a
# run that needs no hint has an empty standard error.
source "$(dirname "$0")/lib.sh"
cd "$SCRATCH" || exit 1

DISKETTE_ANSWERS=$'y\ny\n\ny\n'
MODULE_ANSWERS=$'y\ny\n'
FIRST_QUESTION=処理を続けますか

# run_case NAME DIR ANSWERS ARGUMENTS...: runs DIR/SETUP.EXE (or DIR/$RUN) in
# DIR; leaves NAME.out, NAME.err, NAME.both (both streams in the order
# written) and the exit status in NAME.status.
run_case() {
    local name=$1 dir=$2 answers=$3 program=./${RUN:-SETUP.EXE}
    shift 3
    local status=0
    (cd "$dir" && printf '%s' "$answers" | "$program" --console=utf-8 "$@" \
        >"$SCRATCH/$name.out" 2>"$SCRATCH/$name.err") || status=$?
    echo "$status" >"$name.status"
    (cd "$dir" && printf '%s' "$answers" | "$program" --console=utf-8 "$@" >"$SCRATCH/$name.both" 2>&1)
}

# same_as_without_hint NAME CONTROL: same output and status as the control run,
# whose standard error is empty.
same_as_without_hint() {
    assert_files_equal "$1: standard output as without the hint" "$2.out" "$1.out"
    assert_eq "$1: exit status as without the hint" "$(cat "$2.status")" "$(cat "$1.status")"
    assert_eq "$2: no hint where none is due" "" "$(cat "$2.err")"
}

# hint_before_question NAME: the hint line comes before the first question.
hint_before_question() {
    local hint_line question_line
    hint_line=$(grep -n -m1 '^reprodisk: hint: ' "$1.both" | cut -d: -f1)
    question_line=$(grep -n -m1 "$FIRST_QUESTION" "$1.both" | cut -d: -f1)
    [ -n "$hint_line" ] && [ -n "$question_line" ] && [ "$hint_line" -lt "$question_line" ] ||
        fail "$1: the hint does not stand before the first question:
$(cat "$1.both")"
}

# --- a: with neither --floppy nor --drive: the questions, then the diskette
# I/O error, as before; the hint names both options.
printf 'hello\r\n' >HELLO.TXT
make_fat_image 360 source.img HELLO.TXT
mkdir image folder
"$REPRODISK_TOOL" pack --image source.img image/SETUP.EXE >/dev/null || fail "pack of the image"
run_case empty_drive image "$DISKETTE_ANSWERS" a:
run_case mounted_drive image "$DISKETTE_ANSWERS" --drive "A:$SCRATCH/folder" a:
same_as_without_hint empty_drive mounted_drive
assert_eq "empty drive: the hint" \
    "reprodisk: hint: drive A: holds neither a diskette nor a folder here: give --floppy=A:IMAGE for a diskette image, or --drive=A:DIR for a folder" \
    "$(cat empty_drive.err)"
assert_eq "empty drive: status" 1 "$(cat empty_drive.status)"
hint_before_question empty_drive

# The same with the diskette given, its value as the next argument: no hint,
# and the diskette is written.
make_fat_image 360 image/target.img
run_case with_floppy image "$DISKETTE_ANSWERS" --floppy A:target.img a:
assert_eq "--floppy A:IMAGE: status" 0 "$(cat with_floppy.status)"
assert_eq "--floppy A:IMAGE: no hint" "" "$(cat with_floppy.err)"
mtype -i image/target.img ::/HELLO.TXT | cmp -s - HELLO.TXT || fail "--floppy A:IMAGE: HELLO.TXT not reproduced"

# --- a Unix path: "/data/out" is the switch /d, so the module goes into the
# current folder with status 0, exactly as "/d" alone does.
mkdir module
printf 'one\r\n' >module/ONE.TXT
"$REPRODISK_TOOL" pack --dir module folder/SETUP.EXE >/dev/null || fail "pack of the folder"
run_case switch_d folder "$MODULE_ANSWERS" /d
rm -f folder/ONE.TXT
run_case unix_path folder "$MODULE_ANSWERS" /data/out
same_as_without_hint unix_path switch_d
assert_eq "Unix path: status" 0 "$(cat unix_path.status)"
[ -f folder/ONE.TXT ] || fail "Unix path: the module did not go into the current folder"
assert_eq "Unix path: the hint" \
    'reprodisk: hint: "/data/out" is read as a DOS switch, not as a path; DOS paths are written C:\... (C: is the host root unless --drive mounts it elsewhere): here C:\data\out' \
    "$(cat unix_path.err)"
hint_before_question unix_path

# "/home/me/out" is a switch the program does not know: the usage, status 1.
run_case unknown_switch folder "$MODULE_ANSWERS" /home/me/out
assert_eq "unknown switch: status" 1 "$(cat unknown_switch.status)"
assert_contains "unknown switch: usage" "Syntax:" "$(cat unknown_switch.out)"
assert_contains "unknown switch: the hint" '"/home/me/out" is read as a DOS switch' "$(cat unknown_switch.err)"
# Through a mounted C: the DOS spelling is the one below that folder.
run_case mounted_c folder "$MODULE_ANSWERS" --drive=C:/home /home/me/out
assert_contains "mounted C:: the spelling" 'here C:\me\out' "$(cat mounted_c.err)"

# --- the program as built, nothing appended: the same stop as volume 1 of
# the same bytes that is no executable, with the hint on standard error.
mkdir bare other
cp "$REPRODISK" bare/SETUP.EXE
cp "$REPRODISK" other/RUN
cp "$REPRODISK" other/SETUP.EXE
printf 'X' | dd of=other/SETUP.EXE bs=1 seek=0 conv=notrunc status=none
make_fat_image 360 bare/target.img
cp bare/target.img other/target.img
run_case bare bare "$DISKETTE_ANSWERS" --floppy=A:target.img a:
RUN=RUN run_case no_executable other "$DISKETTE_ANSWERS" --program=SETUP.EXE --floppy=A:target.img a:
same_as_without_hint bare no_executable
assert_eq "nothing appended: status" 1 "$(cat bare.status)"
assert_eq "nothing appended: the hint" \
    "reprodisk: hint: no volume set is appended to this program; make one with reprodisk-tool pack" \
    "$(cat bare.err)"
assert_files_equal "nothing appended: the target is untouched" other/target.img bare/target.img

# The tool says so for info and verify; a damaged set still gets its CRC failure.
for command in info verify; do
    status=0
    errors=$("$REPRODISK_TOOL" "$command" bare/SETUP.EXE 2>&1 >/dev/null) || status=$?
    assert_eq "$command of the bare program: status" 1 "$status"
    assert_eq "$command of the bare program" \
        "reprodisk-tool: SETUP.EXE: no volume set is appended to this program; make one with reprodisk-tool pack" \
        "$errors"
done
cp image/SETUP.EXE damaged.exe
size=$(stat -c %s damaged.exe)
printf '\xff' | dd of=damaged.exe bs=1 seek=$((size - 100)) conv=notrunc status=none
status=0
errors=$("$REPRODISK_TOOL" verify damaged.exe 2>&1 >/dev/null) || status=$?
assert_eq "verify of a damaged set: status" 1 "$status"
assert_contains "verify of a damaged set" "damaged.exe: CRC" "$errors"
case $errors in *"no volume set"*) fail "a damaged set is taken for no set: $errors" ;; esac

pass
