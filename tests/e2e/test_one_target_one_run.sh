#!/bin/bash
# One target, one run: while a run holds a diskette image (from the moment
# --floppy opens it) or a module's target folder (from its first write until
# it ends), a second run into it is refused at once with one English line on
# standard error and status 1, and writes nothing. Runs against the Linux
# build and the Windows build alike.
source "$(dirname "$0")/lib.sh"

DRIVE_C=$SCRATCH/C
mkdir -p "$DRIVE_C/PKG" "$DRIVE_C/OTHER" "$DRIVE_C/OUT"

# Until path exists and is not empty (or 20 seconds): what the first run
# writes once it holds its lock. Testing the lock itself would take it for a
# moment, and a first run that came just then would be turned away.
wait_for() {
    local path=$1 tries=0
    while [ ! -s "$path" ]; do
        tries=$((tries + 1))
        [ "$tries" -lt 200 ] || fail "the first run never wrote $path: $(from_cp932 < "$SCRATCH/first.out")"
        sleep 0.1
    done
}

# A first run that waits at the console: its input is a pipe kept open here.
start_first_run() {
    mkfifo "$SCRATCH/keyboard"
    $RUN "$@" < "$SCRATCH/keyboard" > "$SCRATCH/first.out" 2>&1 &
    first_pid=$!
    exec {keyboard}>"$SCRATCH/keyboard"
}

finish_first_run() {
    printf '%s' "$1" >&"$keyboard"
    exec {keyboard}>&-
    first_status=0
    wait "$first_pid" || first_status=$?
    rm -f "$SCRATCH/keyboard"
}

# --- a diskette image: held from the start of the run
make_fat_image 1440 "$SCRATCH/source.img"
printf 'on the diskette\n' > "$SCRATCH/NOTE.TXT"
mcopy -i "$SCRATCH/source.img" "$SCRATCH/NOTE.TXT" :: || fail "mcopy"
assert_status "pack the image" 0 $RUN "$REPRODISK_TOOL" pack --image "$SCRATCH/source.img" "$DRIVE_C/PKG/DISK.EXE" >/dev/null
make_fat_image 1440 "$SCRATCH/target.img"
cp "$SCRATCH/target.img" "$SCRATCH/blank.img"

start_first_run "$DRIVE_C/PKG/DISK.EXE" --drive=C:"$DRIVE_C" --floppy=A:"$SCRATCH/target.img" a:
wait_for "$SCRATCH/first.out"  # the banner: --floppy has opened the image
status=0
printf 'y\ny\n\ny\n' | $RUN "$DRIVE_C/PKG/DISK.EXE" --drive=C:"$DRIVE_C" --floppy=A:"$SCRATCH/target.img" a: \
    > "$SCRATCH/second.out" 2> "$SCRATCH/second.err" || status=$?
assert_eq "second run onto the image: exit status" 1 "$status"
assert_eq "second run onto the image: one English line" \
    "$(message_name DISK.EXE): $SCRATCH/target.img is being written by another run; try again when it has finished" \
    "$(tr -d '\r' < "$SCRATCH/second.err")"
assert_files_equal "second run onto the image: nothing written" "$SCRATCH/blank.img" "$SCRATCH/target.img"
finish_first_run $'y\ny\n\ny\n'
assert_eq "first run onto the image: exit status" 0 "$first_status"
assert_eq "first run onto the image: the diskette" "on the diskette" "$(mtype -i "$SCRATCH/target.img" ::NOTE.TXT)"

# --- a module's target folder: held from the first write; the first run
# waits at the pause of its closing texts, the second would write OTHER.TXT
mkdir -p "$SCRATCH/first" "$SCRATCH/second"
printf 'first\n' > "$SCRATCH/first/FIRST.TXT"
printf 'second\n' > "$SCRATCH/second/OTHER.TXT"
printf '@epilog\nDone.\n@pause\n' > "$SCRATCH/messages.txt"
assert_status "pack the first module" 0 $RUN "$REPRODISK_TOOL" pack --dir "$SCRATCH/first" \
    --messages "$SCRATCH/messages.txt" "$DRIVE_C/PKG/FIRST.EXE" >/dev/null
assert_status "pack the second module" 0 $RUN "$REPRODISK_TOOL" pack --dir "$SCRATCH/second" \
    "$DRIVE_C/OTHER/SECOND.EXE" >/dev/null

start_first_run "$DRIVE_C/PKG/FIRST.EXE" --drive=C:"$DRIVE_C" 'C:\OUT'
printf 'y\ny\n' >&"$keyboard"
wait_for "$DRIVE_C/OUT/FIRST.TXT"
status=0
printf 'y\ny\n' | $RUN "$DRIVE_C/OTHER/SECOND.EXE" --drive=C:"$DRIVE_C" 'C:\OUT' \
    > "$SCRATCH/second.out" 2> "$SCRATCH/second.err" || status=$?
assert_eq "second run into the folder: exit status" 1 "$status"
assert_eq "second run into the folder: one English line" \
    "$(message_name SECOND.EXE): $(host_path "$DRIVE_C/OUT") is being written by another run; try again when it has finished" \
    "$(tr -d '\r' < "$SCRATCH/second.err")"
[ ! -e "$DRIVE_C/OUT/OTHER.TXT" ] || fail "the second run wrote into the folder"

status=0
$RUN "$REPRODISK_TOOL" extract "$DRIVE_C/OTHER/SECOND.EXE" --to "$DRIVE_C/OUT" >/dev/null 2>"$SCRATCH/tool.err" </dev/null || status=$?
errors=$(tr -d '\r' < "$SCRATCH/tool.err")
assert_eq "the tool into the folder: exit status" 1 "$status"
assert_eq "the tool into the folder: one English line" \
    "$(message_name reprodisk-tool): $(host_path "$DRIVE_C/OUT") is being written by another run; try again when it has finished" "$errors"
[ ! -e "$DRIVE_C/OUT/OTHER.TXT" ] || fail "the tool wrote into the folder"

finish_first_run $'\n'
assert_eq "first run into the folder: exit status" 0 "$first_status"
assert_eq "first run into the folder: its file" "first" "$(cat "$DRIVE_C/OUT/FIRST.TXT")"
assert_status "a run once the folder is free" 0 $RUN "$REPRODISK_TOOL" extract "$DRIVE_C/OTHER/SECOND.EXE" \
    --to "$DRIVE_C/OUT" >/dev/null

pass
