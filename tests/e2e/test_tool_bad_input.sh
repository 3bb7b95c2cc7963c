#!/bin/bash
# Bad command lines and bad files: one line "reprodisk-tool: ..." on standard
# error, exit status 1, and nothing written. Runs against the Linux build and
# the Windows build alike.
source "${E2E_DIR:-$(dirname "$0")}/lib.sh"
cd "$SCRATCH" || exit 1

seeded_bytes 30000 7 >payload.bin
make_fat_image 360 disk.img payload.bin
cp disk.img disk.orig
seeded_bytes 5000 10 >junk.exe
seeded_bytes 1000 11 >stub.bin
mkdir folder && printf 'x' >folder/A.TXT
printf '@prolog\n100%% sure\n' >percent.txt
{ echo @prolog; for i in $(seq 1 400); do echo "line $i of a long prologue"; done; } >long.txt

expect_refusal() {
    local what=$1 expected=$2
    shift 2
    local status=0 errors
    errors=$("$@" 2>"$SCRATCH/errors" >/dev/null) || status=$?
    errors=$(program_text "$SCRATCH/errors")
    assert_eq "exit status for $what" 1 "$status"
    assert_contains "message for $what" "$expected" "$errors"
    case $errors in "reprodisk-tool: "*) ;; *) fail "the message for $what does not begin with the tool's name: $errors" ;; esac
    [ "$(printf '%s\n' "$errors" | wc -l)" -eq 1 ] || fail "more than one error line for $what: $errors"
}

T=$REPRODISK_TOOL
while IFS='|' read -r what expected args; do
    # shellcheck disable=SC2086
    expect_refusal "$what" "$expected" $RUN "$T" $args
done <<'TABLE'
no command|no command given|
an unknown command|unknown command "frobnicate"|frobnicate
an unknown option|unknown option "--color"|info --color SET.EXE
pack with no input|exactly one of --image and --dir|pack OUT.EXE
pack with both inputs|exactly one of --image and --dir|pack --image disk.img --dir folder OUT.EXE
pack with no output|one output name|pack --image disk.img
a missing image|image "none.img": no such file|pack --image none.img OUT.EXE
a missing folder|"none": not a folder|pack --dir none OUT.EXE
stamp 0|--stamp: 0 is outside 1 to 4294967295|pack --image disk.img --stamp 0 OUT.EXE
a key too large|--key: 70000 is outside 0 to 65535|pack --image disk.img --key 70000 OUT.EXE
a size that is no size|--volume-size: "big" is not a size|pack --image disk.img --volume-size big OUT.EXE
a size of a fraction of a byte|is not a whole number of bytes|pack --image disk.img --volume-size 1.5 OUT.EXE
a volume too small for the program|cannot hold the program|pack --image disk.img --volume-size 100k OUT.EXE
more than ten volumes|at most 10 are allowed|pack --image disk.img --volume-size 3k --stub stub.bin OUT.EXE
a name of nine characters|cannot name a set|pack --image disk.img NINECHARS.EXE
eight characters ending in a letter|cannot name a set|pack --image disk.img EIGHTCHR.EXE
eight characters with a digit too high|cannot name a set|pack --image disk.img --volume-size 20k --stub stub.bin DISKIMG9.EXE
a percent sign in the messages|"%" cannot be shown|pack --image disk.img --messages percent.txt OUT.EXE
long messages in a set of several volumes|a set of several volumes holds at most 9,216|pack --image disk.img --messages long.txt --volume-size 20k --stub stub.bin OUT.EXE
info of a file that is no set|junk.exe: no volume set at its end|info junk.exe
verify of a missing file|"none.exe": no such file|verify none.exe
an output that is the input|the set would overwrite it|pack --image disk.img disk.img
extract with no target|exactly one of --to and --image|extract junk.exe
TABLE
assert_files_equal "the image a refused pack was to overwrite" disk.orig disk.img
for f in OUT.EXE NINECHARS.EXE EIGHTCHR.EXE DISKIMG9.EXE OUT1.DAT; do
    [ ! -e "$f" ] || fail "$f was written by a refused pack"
done

# Long messages are fine in a set of one volume.
$RUN "$T" pack --image disk.img --messages long.txt --stamp 1 ONE.EXE >/dev/null || fail "long messages in one volume"
$RUN "$T" info ONE.EXE >info.txt || fail "info of the set with long messages"
info=$(program_text info.txt)
assert_contains "the last line of a long prologue" "  | line 400 of a long prologue" "$info"

# Every command has its help, as --help and as -h.
for command in pack info verify extract; do
    $RUN "$T" "$command" --help >help.txt || fail "$command --help failed"
    help=$(program_text help.txt)
    assert_contains "$command --help" "Usage: reprodisk-tool $command" "$help"
    $RUN "$T" "$command" -h >help.txt
    assert_eq "$command -h" "$help" "$(program_text help.txt)"
done
$RUN "$T" --help >help.txt
$RUN "$T" -h >h.txt
assert_eq "-h" "$(program_text help.txt)" "$(program_text h.txt)"
assert_contains "--help" "Usage: reprodisk-tool COMMAND" "$(program_text h.txt)"

pass
