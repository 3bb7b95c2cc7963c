#!/bin/bash
# A folder tree packed with reprodisk-tool into volumes of at most 720k comes
# back whole when the packed program runs with C: on a scratch folder: the same
# bytes, the same modification times (to the two seconds DOS keeps), read-only
# kept, and the operator sees the texts and one line per file. Runs against
# the Linux build and the Windows build alike.
source "$(dirname "$0")/lib.sh"

SRC=$SCRATCH/SRC
DRIVE_C=$SCRATCH/C
mkdir -p "$SRC/DOCS/DEEP" "$SRC/BIN" "$SRC/ソフト" "$DRIVE_C/PKG"
printf 'hello\r\n' > "$SRC/README.TXT"
: > "$SRC/EMPTY.DAT"
printf 'guide\n' > "$SRC/DOCS/GUIDE.TXT"
printf 'deep note\n' > "$SRC/DOCS/DEEP/NOTE.TXT"
printf 'read only\n' > "$SRC/DOCS/READONLY.TXT"
printf '表示\n' > "$SRC/ソフト/表示.TXT"   # both names have a second byte 5Ch in code page 932
seeded_bytes 1048576 17 > "$SRC/BIN/RANDOM.BIN"
touch -d '1994-03-05 10:20:31' "$SRC/README.TXT"
touch -d '2001-12-31 23:59:58' "$SRC/EMPTY.DAT"
touch -d '1999-07-01 00:00:00' "$SRC/DOCS/GUIDE.TXT"
touch -d '2010-02-28 12:34:57' "$SRC/DOCS/DEEP/NOTE.TXT"
touch -d '1987-06-15 08:09:10' "$SRC/DOCS/READONLY.TXT"
touch -d '2020-01-02 03:04:05' "$SRC/ソフト/表示.TXT"
chmod a-w "$SRC/DOCS/READONLY.TXT"

# Volumes of 720k; a build of reprodisk too large to leave room for data in
# the first of them (a sanitizer build) gets volumes 720k larger than itself.
volume_size=737280
program_size=$(stat -c %s "$REPRODISK")
[ "$program_size" -lt 600000 ] || volume_size=$((program_size + 737280))
printf '@prolog\nThe prologue.\n@epilog\nThe epilogue.\n' > "$SCRATCH/messages.txt"
assert_status "pack" 0 $RUN "$REPRODISK_TOOL" pack --dir "$SRC" --messages "$SCRATCH/messages.txt" \
    --volume-size "$volume_size" "$DRIVE_C/PKG/SETUP.EXE" >/dev/null
for volume in "$DRIVE_C"/PKG/*; do
    [ "$(stat -c %s "$volume")" -le "$volume_size" ] || fail "$volume is larger than $volume_size bytes"
done
[ -e "$DRIVE_C/PKG/SETUP1.DAT" ] || fail "the set should take more than one volume"

# Answers as Windows ends its lines, for the Windows build.
answers=$'y\ny\n'
on_windows && answers=$'y\r\ny\r\n'
status=0
printf '%s' "$answers" | $RUN "$DRIVE_C/PKG/SETUP.EXE" --drive=C:"$DRIVE_C" --console=cp932 'C:\OUT' \
    > "$SCRATCH/stdout" || status=$?
assert_eq "exit status" 0 "$status"

# Standard output from the prologue on, without the stream's reading notices
# (a notice ending in a carriage return, then the clearing line).
actual=$(program_text "$SCRATCH/stdout" | READING=$(to_cp932 'データを読み込んでいます。お待ちください。') \
    perl -0777 -pe 's/\Q$ENV{READING}\E\r {73}\r//g' | tail -n +3 | from_cp932)
expected="
The prologue.

処理を続けますか？（Ｙ／Ｎ）
このファイルは無断で複製したり、貸し出したりしないことに同意しますか？(Ｙ／Ｎ）
ファイルを作成中です．．．
ファイル C:\\OUT\\BIN\\RANDOM.BIN[1048576] が作成されました
ファイル C:\\OUT\\DOCS\\DEEP\\NOTE.TXT[10] が作成されました
ファイル C:\\OUT\\DOCS\\GUIDE.TXT[6] が作成されました
ファイル C:\\OUT\\DOCS\\READONLY.TXT[10] が作成されました
ファイル C:\\OUT\\EMPTY.DAT[0] が作成されました
ファイル C:\\OUT\\README.TXT[7] が作成されました
ファイル C:\\OUT\\ソフト\\表示.TXT[7] が作成されました
ファイルの作成が終了しました

The epilogue."
assert_eq "standard output" "$expected" "$actual"

OUT=$DRIVE_C/OUT
diff -r "$SRC" "$OUT" >&2 || fail "the extracted tree differs from the packed one"
(cd "$SRC" && find . | sort) > "$SCRATCH/packed.list"
(cd "$OUT" && find . | sort) > "$SCRATCH/extracted.list"
assert_files_equal "file and folder names" "$SCRATCH/packed.list" "$SCRATCH/extracted.list"

while IFS= read -r -d '' file; do
    relative=${file#"$SRC"/}
    packed=$(stat -c %Y "$file")
    extracted=$(stat -c %Y "$OUT/$relative")
    difference=$((packed - extracted))
    [ "$difference" -ge 0 ] && [ "$difference" -lt 2 ] ||
        fail "$relative: modified at $extracted, packed at $packed"
done < <(find "$SRC" -type f -print0)

case $(stat -c %A "$OUT/DOCS/READONLY.TXT") in
    *w*) fail "DOCS/READONLY.TXT lost its read-only attribute" ;;
esac
case $(stat -c %A "$OUT/README.TXT") in
    -rw*) ;;
    *) fail "README.TXT should stay writable" ;;
esac

pass
