#!/bin/bash
# A module in three volumes, run from drive A: with the target on drive A: as
# well: one drive holds the program diskette, the two volume diskettes and the
# target diskette in turn. Each diskette is a folder; answering a prompt moves
# the wanted diskette's files into the drive's folder. At every prompt no file
# may be open on the drive, and after a volume diskette was asked for in the
# middle of a file, the target diskette is asked for before that file goes on.
source "$(dirname "$0")/lib.sh"

SRC=$SCRATCH/SRC
DISKS=$SCRATCH/disks
DRIVE_A=$SCRATCH/A
mkdir -p "$SRC/SUB" "$DISKS/PROGRAM" "$DISKS/VOLUME1" "$DISKS/VOLUME2" "$DISKS/TARGET" "$DRIVE_A"
seeded_bytes 600000 14 > "$SRC/BIG.BIN"
printf 'small\n' > "$SRC/SUB/SMALL.TXT"

# Volume 1 carries a small stand-in for the DOS program, and reprodisk reads
# it through --program: the volumes split at the same places whatever the size
# of this build of reprodisk.
head -c 4096 /dev/zero | sed 's/^\x00\x00/MZ/' > "$SCRATCH/stub.exe"
assert_status "pack" 0 "$REPRODISK_TOOL" pack --dir "$SRC" --stub "$SCRATCH/stub.exe" \
    --volume-size 250k "$SCRATCH/SETUP.EXE" >/dev/null
[ -e "$SCRATCH/SETUP2.DAT" ] && [ ! -e "$SCRATCH/SETUP3.DAT" ] || fail "the set should take three volumes"
mv "$SCRATCH/SETUP.EXE" "$DISKS/PROGRAM/"
mv "$SCRATCH/SETUP1.DAT" "$DISKS/VOLUME1/"
mv "$SCRATCH/SETUP2.DAT" "$DISKS/VOLUME2/"

# The program diskette is in the drive at start.
in_drive=PROGRAM
mv "$DISKS/PROGRAM"/* "$DRIVE_A/"

insert() {
    local wanted=$1
    [ "$wanted" = "$in_drive" ] && return
    find "$DRIVE_A" -mindepth 1 -maxdepth 1 -exec mv -t "$DISKS/$in_drive/" {} +
    find "$DISKS/$wanted" -mindepth 1 -maxdepth 1 -exec mv -t "$DRIVE_A/" {} +
    in_drive=$wanted
}

# Files the program holds open on the drive or on any diskette.
open_on_diskettes() {
    local fd target
    for fd in /proc/"$1"/fd/*; do
        target=$(readlink "$fd" 2>/dev/null) || continue
        case $target in "$DRIVE_A"/* | "$DISKS"/*) echo "$target" ;; esac
    done
}

prompt_tail=$(to_cp932 'ドライブＡに入れて改行キーを押してください')
target_word=$(to_cp932 '作成用ディスケット')
volume1_word=$(to_cp932 'ファイル(SETUP1.DAT)')
volume2_word=$(to_cp932 'ファイル(SETUP2.DAT)')
program_word=$(to_cp932 'プログラム(SETUP.EXE)')
created_word=$(to_cp932 'が作成されました')
creating_word=$(to_cp932 'ファイルを作成中です')
done_word=$(to_cp932 'ファイルの作成が終了しました')

# The operator's side of the console: two pipes, so that every answer can wait
# for its prompt and nothing the program prints after its last prompt is lost.
mkfifo "$SCRATCH/keyboard" "$SCRATCH/screen"
"$REPRODISK" --program="$DRIVE_A/SETUP.EXE" --drive=A:"$DRIVE_A" --cd='A:\' --console=cp932 'A:\OUT' \
    <"$SCRATCH/keyboard" >"$SCRATCH/screen" 2>&1 &
pid=$!
exec {in_fd}>"$SCRATCH/keyboard" {out_fd}<"$SCRATCH/screen"
# Companions missing beside the program: go on; then the two questions.
printf 'y\ny\ny\n' >&"$in_fd"

events=""
previous=""
export LC_ALL=C
while IFS= read -r -t 60 line <&"$out_fd"; do
    case $line in
        *"$prompt_tail"*)
            open_files=$(open_on_diskettes "$pid")
            [ -z "$open_files" ] || fail "files open on the drive at a prompt: $open_files"
            case $previous in
                *"$target_word"*) wanted=TARGET; events+=" T" ;;
                *"$volume1_word"*) wanted=VOLUME1; events+=" V" ;;
                *"$volume2_word"*) wanted=VOLUME2; events+=" V" ;;
                *"$program_word"*) wanted=PROGRAM; events+=" P" ;;
                *) fail "a prompt for an unknown diskette: $(printf '%s' "$previous" | from_cp932)" ;;
            esac
            insert "$wanted"
            printf '\n' >&"$in_fd"
            ;;
        *"$creating_word"*) events+=" C" ;;
        *"$created_word"*) events+=" F" ;;
        *"$done_word"*) events+=" D" ;;
    esac
    previous=$line
done
status=0
wait "$pid" || status=$?
exec {in_fd}>&- {out_fd}<&-
insert TARGET
assert_eq "exit status" 0 "$status"

# C: extraction starts; F: a file was created; V/P: a volume or the program
# diskette was asked for; T: the target diskette was asked for.
case $events in
    *" C"*) ;;
    *) fail "the extraction did not start: $events" ;;
esac
extraction=${events#* C}
volume_asked=no
for event in $extraction; do
    case $event in
        V | P) volume_asked=yes ;;
        T) volume_asked=no ;;
        F) [ $volume_asked = no ] ||
               fail "a file was written after a volume prompt without the target diskette: $events" ;;
    esac
done
case ${extraction%% F*} in
    *" T"*" V"*" T") ;;
    *) fail "no volume diskette was asked for in the middle of BIG.BIN: $events" ;;
esac

assert_files_equal "BIG.BIN" "$SRC/BIG.BIN" "$DRIVE_A/OUT/BIG.BIN"
assert_files_equal "SUB/SMALL.TXT" "$SRC/SUB/SMALL.TXT" "$DRIVE_A/OUT/SUB/SMALL.TXT"
assert_eq "the first volume diskette" "SETUP1.DAT" "$(ls "$DISKS/VOLUME1")"
assert_eq "the second volume diskette" "SETUP2.DAT" "$(ls "$DISKS/VOLUME2")"
assert_eq "the program diskette" "SETUP.EXE" "$(ls "$DISKS/PROGRAM")"

pass
