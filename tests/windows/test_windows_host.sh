#!/usr/bin/env bash
# What only the Windows build has, run under Wine: DOS drives that are the
# Windows drives (Z: is / under Wine), attributes that are the system's own
# (set with attrib before packing, read with attrib after the run), the
# command line read as UTF-16 with the round-trip rule, a folder link below
# the target never entered, and a program whose
# path code page 932 cannot write refused in one line.
source "$E2E_DIR/lib.sh"
on_windows || skip "for the Windows build (E2E_RUN names the runner)"
cd "$SCRATCH" || exit 1

# windows_path PATH: the host path as Windows under Wine names it.
windows_path() {
    printf 'Z:%s' "$1" | tr / '\\'
}

# flags FILE: the attribute letters attrib shows for the file, in its order.
flags() {
    $RUN attrib "$1" </dev/null | tr -d '\r' | sed 's/ *[A-Z]:\\.*//' | tr -d ' '
}

mkdir -p src/表示
for name in PLAIN HIDDEN SYSTEM READONLY; do printf '%s\r\n' "$name" >"src/$name.TXT"; done
printf 'japanese\n' >"src/表示/ソフト.TXT"
(cd src && $RUN attrib +h HIDDEN.TXT && $RUN attrib +s SYSTEM.TXT && $RUN attrib +r READONLY.TXT) </dev/null
assert_eq "attrib sets hidden" "AH" "$(flags src/HIDDEN.TXT)"
assert_status "pack" 0 $RUN "$REPRODISK_TOOL" pack --dir src --stamp 7 SETUP.EXE </dev/null >/dev/null

# No --drive: the target is written through the Windows drive of its
# letter. Its Japanese name comes through the command line as UTF-16.
target=$(windows_path "$SCRATCH/出力")
status=0
printf 'y\r\ny\r\n' | $RUN ./SETUP.EXE --console=cp932 "$target" >stdout.txt 2>stderr.txt || status=$?
assert_eq "status" 0 "$status"
assert_eq "standard error" "" "$(cat stderr.txt)"
for name in PLAIN HIDDEN SYSTEM READONLY; do
    assert_files_equal "$name.TXT" "src/$name.TXT" "出力/$name.TXT"
done
assert_files_equal "Japanese names" "src/表示/ソフト.TXT" "出力/表示/ソフト.TXT"
assert_contains "the created line" "$(to_cp932 "ファイル ${target}\\表示\\ソフト.TXT[9] が作成されました")" \
    "$(program_text stdout.txt)"
# The module's attributes, no more and no fewer (Wine shows archive on every
# file, as the module here holds it: Windows gave it to the packed files).
assert_eq "PLAIN.TXT attributes" "A" "$(flags 出力/PLAIN.TXT)"
assert_eq "HIDDEN.TXT attributes" "AH" "$(flags 出力/HIDDEN.TXT)"
assert_eq "SYSTEM.TXT attributes" "AS" "$(flags 出力/SYSTEM.TXT)"
assert_eq "READONLY.TXT attributes" "AR" "$(flags 出力/READONLY.TXT)"

# A folder link below the target (Wine shows a link to a folder as a reparse
# point) is never entered: the run stops there and what it leads to stays empty.
mkdir -p linked/SUB elsewhere
printf 'inside\n' >linked/SUB/IN.TXT
assert_status "pack with a folder" 0 $RUN "$REPRODISK_TOOL" pack --dir linked --stamp 7 LINKED.EXE </dev/null >/dev/null
mkdir LINKOUT
ln -s "$SCRATCH/elsewhere" LINKOUT/SUB
status=0
printf 'y\r\ny\r\n' | $RUN ./LINKED.EXE --drive=C:"$SCRATCH" --console=cp932 'C:\LINKOUT' >stdout.txt || status=$?
assert_eq "folder link: status" 1 "$status"
assert_eq "folder link: the error line" "LINKED: ディレクトリー C:\LINKOUT\SUB を作成できなかったため処理を中断しました" \
    "$(program_text stdout.txt | tail -n 1 | from_cp932)"
assert_eq "folder link: nothing written through it" "" "$(ls -A elsewhere)"

# An argument that code page 932 cannot hold unchanged is refused before
# anything is asked or written.
for argument in 'a¥b' '波〜線' '한국'; do
    before=$(ls)
    status=0
    printf 'y\r\ny\r\n' | $RUN ./SETUP.EXE "$argument" >stdout.txt 2>stderr.txt || status=$?
    assert_eq "refused $argument: status" 1 "$status"
    assert_eq "refused $argument: nothing asked" "" "$(cat stdout.txt)"
    assert_eq "refused $argument: one line" \
        "reprodisk: an argument that code page 932 cannot hold unchanged: $argument" "$(tr -d '\r' <stderr.txt)"
    assert_eq "refused $argument: nothing written" "$before" "$(ls)"
done

# A program file whose path code page 932 cannot write has no DOS path.
mkdir 설치
cp SETUP.EXE 설치/SETUP.EXE
status=0
printf 'y\r\ny\r\n' | $RUN 설치/SETUP.EXE 'C:\NEVER' >stdout.txt 2>stderr.txt || status=$?
assert_eq "program path: status" 1 "$status"
assert_eq "program path: nothing asked" "" "$(cat stdout.txt)"
refusal=$(tr -d '\r' <stderr.txt)
assert_eq "program path: one line" 1 "$(printf '%s\n' "$refusal" | wc -l)"
assert_contains "program path: the reason" "reprodisk: the program file has no DOS path" "$refusal"

pass
