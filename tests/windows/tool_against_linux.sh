#!/usr/bin/env bash
# reprodisk-tool.exe under Wine against the Linux build's reprodisk-tool:
#   - the volume set it packs from a diskette image is the Linux tool's byte
#     for byte, for the same stub, stamp, key, messages (Japanese) and volume
#     size, and it shows, verifies and extracts it as the Linux tool does;
#   - a module with Japanese names, dates in summer and in winter time: the
#     set it packs holds the same names, sizes, dates and contents (under
#     Wine every file carries the archive attribute, which the Linux tool
#     reads from no Linux file system); its extraction gives back the files
#     with their names and times;
#   - without --stub the set is carried by reprodisk.exe beside it;
#   - refusals name the file and the reason as on Linux, the set itself
#     never written over;
#   - Ctrl+C (Wine makes one of SIGINT) in the middle of a pack removes the
#     volumes begun and ends with 130, as SIGINT ends it on Linux;
#   - what it prints is text of the system: every line ends in "\r\n".
# Wine's status says nothing when it could not start the program: every
# check looks at what the program printed or wrote.
#
# Environment: WINE_RUN, WINE_PREFIX_DIR, E2E_DIR, WINDOWS_TOOL (the .exe),
# REPRODISK_LINUX_BUILD or else LINUX_BUILD_DEFAULT (the Linux build folder
# whose reprodisk-tool it is compared with).
linux_build=${REPRODISK_LINUX_BUILD:-${LINUX_BUILD_DEFAULT:-}}
export REPRODISK=$linux_build/reprodisk REPRODISK_TOOL=$linux_build/reprodisk-tool
source "$E2E_DIR/lib.sh"

command -v wine >/dev/null || skip "wine is not installed (make test-windows installs it)"
[ -x "$REPRODISK_TOOL" ] || skip "no Linux build to compare with at $REPRODISK_TOOL (make build)"
[ -f "$WINDOWS_TOOL" ] || fail "no $WINDOWS_TOOL"
# Local times on both sides: the dates of a module are local DOS times.
export TZ=Europe/Berlin

# wintool NAME ARGUMENT...: reprodisk-tool.exe under Wine, standard output in
# NAME.out and standard error in NAME.err with the line ends a Linux program
# writes, the bytes as written in NAME.raw, the status in NAME.status. Into
# files: a pipe would wait for the processes that Wine starts beside it.
wintool() {
    local name=$1 status=0
    shift
    "$WINE_RUN" "$WINDOWS_TOOL" "$@" >"$name.raw" 2>"$name.err.raw" </dev/null || status=$?
    tr -d '\r' <"$name.raw" >"$name.out"
    tr -d '\r' <"$name.err.raw" >"$name.err"
    echo "$status" >"$name.status"
}
# lintool NAME ARGUMENT...: the Linux tool, the same way.
lintool() {
    local name=$1 status=0
    shift
    "$REPRODISK_TOOL" "$@" >"$name.out" 2>"$name.err" </dev/null || status=$?
    echo "$status" >"$name.status"
}
# same_run WHAT NAME1 NAME2 [paths]: both printed the same and ended alike;
# with "paths", host paths may be written with "\" on Windows.
same_run() {
    local stream
    for stream in out err; do
        if [ "${4:-}" = paths ]; then
            diff <(tr '\\' / <"$3.$stream") <(tr '\\' / <"$2.$stream") >&2
        else
            diff "$3.$stream" "$2.$stream" >&2
        fi || fail "$1: standard $stream differs from the Linux tool's"
    done
    assert_eq "$1: status" "$(cat "$3.status")" "$(cat "$2.status")"
}

cd "$SCRATCH" || exit 1
printf 'MZ a program of its own in front of the set\n' >stub.bin
cat >messages.txt <<'EOF'
@prolog
ようこそ。ディスクを一枚作ります。
@pause
@epilog
終わりました。
EOF

# --- a diskette image in two volumes
seeded_bytes 400000 14 >DATA.BIN
make_fat_image 1440 disk.img DATA.BIN
pack_image=(pack --image ../disk.img --stub ../stub.bin --stamp 20261213 --key 4660 --messages ../messages.txt
            --volume-size 250k SETUP.EXE)
mkdir linux windows
(cd linux && lintool ../lin_pack "${pack_image[@]}")
(cd windows && wintool ../win_pack "${pack_image[@]}")
grep -q '^SETUP.EXE: volume 1 of 2, ' win_pack.out || fail "reprodisk-tool.exe did not pack: $(cat win_pack.out win_pack.err)"
same_run "pack --image" win_pack lin_pack
assert_eq "pack --image: the same volume files" "$(ls linux)" "$(ls windows)"
for volume in linux/*; do
    cmp -s "$volume" "windows/${volume#linux/}" || fail "windows/${volume#linux/} differs from the Linux tool's"
done
# Text of the system: each line end written as "\r\n".
[ "$(grep -c $'\r$' win_pack.raw)" = "$(wc -l <win_pack.raw)" ] || fail "pack's lines do not end in \\r\\n"

cd windows || exit 1
wintool ../win_info info SETUP.EXE
lintool ../lin_info info SETUP.EXE
grep -q 'ようこそ' ../win_info.out || fail "info of the image set shows no message: $(cat ../win_info.out ../win_info.err)"
same_run "info of the image set" ../win_info ../lin_info
wintool ../win_verify verify SETUP.EXE
lintool ../lin_verify verify SETUP.EXE
assert_contains "verify of the image set" "every CRC holds" "$(cat ../win_verify.out)"
same_run "verify of the image set" ../win_verify ../lin_verify
wintool ../win_extract extract SETUP.EXE --image out.img
[ -f out.img ] || fail "extract --image wrote no image: $(cat ../win_extract.out ../win_extract.err)"
assert_files_equal "extract --image" ../disk.img out.img
assert_eq "extract --image: what it says" "out.img: 1474560 bytes" "$(cat ../win_extract.out)"
cd .. || exit 1
# Packed again in one volume over the read-only volume 1: replaced, and the
# earlier set's companion removed, as on Linux.
chmod a-w linux/SETUP.EXE windows/SETUP.EXE
pack_again=(pack --image ../disk.img --stub ../stub.bin --stamp 20261214 --key 1 SETUP.EXE)
(cd linux && lintool ../lin_repack "${pack_again[@]}")
(cd windows && wintool ../win_repack "${pack_again[@]}")
assert_contains "pack over a set" "SETUP1.DAT: removed, volume 2 of the 2-volume set that SETUP.EXE held before" \
    "$(cat win_repack.out)"
# The removed file is named by its full path, which differs.
sed -i 's|^.*[/\\]SETUP1.DAT: removed|SETUP1.DAT: removed|' win_repack.out lin_repack.out
same_run "pack over a set" win_repack lin_repack
assert_eq "pack over a set: what is left" "SETUP.EXE out.img" "$(ls windows | tr '\n' ' ' | sed 's/ $//')"
cmp -s linux/SETUP.EXE windows/SETUP.EXE || fail "the set packed over a set differs from the Linux tool's"

# --- a module with Japanese names
mkdir -p module/フォルダ
printf 'read me\r\n' >module/READ.ME
printf '日本語のテキスト\n' >module/日本語.TXT
seeded_bytes 70000 15 >module/フォルダ/データ.BIN
touch -d '2024-01-15 08:30:10' module/READ.ME
touch -d '2024-07-01 12:34:56' module/日本語.TXT
touch -d '2025-03-30 03:30:00' module/フォルダ/データ.BIN
pack_module=(pack --dir ../module --stub ../stub.bin --stamp 7 --key 9 MODULE.EXE)
(cd linux && lintool ../lin_mpack "${pack_module[@]}")
(cd windows && wintool ../win_mpack "${pack_module[@]}")
[ -f windows/MODULE.EXE ] || fail "reprodisk-tool.exe packed no module: $(cat win_mpack.out win_mpack.err)"
# The same files as the Linux tool reads them, with the archive attribute.
lintool lin_minfo info linux/MODULE.EXE
lintool win_minfo info windows/MODULE.EXE
grep '^  20' lin_minfo.out | sed 's/ ---- / ---A /' >expected_files
grep '^  20' win_minfo.out >packed_files
assert_eq "the module's files" "$(cat expected_files)" "$(cat packed_files)"
assert_contains "the module's files" "2024-07-01 12:34:56  ---A         25  日本語.TXT" "$(cat packed_files)"
assert_contains "the module's files" "2024-01-15 08:30:10  ---A          9  READ.ME" "$(cat packed_files)"
lintool lin_mverify verify windows/MODULE.EXE
assert_contains "the Linux tool's verify of the Windows set" "every CRC holds" "$(cat lin_mverify.out)"

# Shown and verified by reprodisk-tool.exe as by the Linux tool; extracted
# into a folder, the files come back with their names and times.
cd windows || exit 1
wintool ../win_minfo2 info MODULE.EXE
lintool ../lin_minfo2 info MODULE.EXE
same_run "info of the module set" ../win_minfo2 ../lin_minfo2
wintool ../win_mverify2 verify MODULE.EXE
lintool ../lin_mverify2 verify MODULE.EXE
same_run "verify of the module set" ../win_mverify2 ../lin_mverify2
wintool ../win_mextract extract MODULE.EXE --to 展開
[ -d 展開 ] || fail "extract --to made no folder: $(cat ../win_mextract.out ../win_mextract.err)"
assert_contains "extract --to" "created 日本語.TXT (25 bytes)" "$(cat ../win_mextract.out)"
diff -r ../module 展開 >/dev/null || fail "the extracted module differs: $(diff -r ../module 展開 2>&1 | head -5)"
for file in READ.ME 日本語.TXT フォルダ/データ.BIN; do
    assert_eq "the time of $file" "$(stat -c %Y "../module/$file")" "$(stat -c %Y "展開/$file")"
done
# Not replaced without --force, as on Linux.
wintool ../win_again extract MODULE.EXE --to 展開
lintool ../lin_again extract MODULE.EXE --to 展開
assert_contains "extract over the files" "is there already" "$(cat ../win_again.err)"
same_run "extract over the files" ../win_again ../lin_again paths
cd .. || exit 1

# --- the default carrier: reprodisk.exe beside reprodisk-tool.exe
if [ -f "$(dirname "$WINDOWS_TOOL")/reprodisk.exe" ]; then
    wintool win_default pack --dir module --stamp 7 --key 9 DEFAULT.EXE
    [ -f DEFAULT.EXE ] || fail "pack without --stub: $(cat win_default.out win_default.err)"
    assert_eq "pack without --stub: the program in front" "MZ" "$(head -c 2 DEFAULT.EXE)"
    cmp -s -n "$(stat -c %s "$(dirname "$WINDOWS_TOOL")/reprodisk.exe")" DEFAULT.EXE \
        "$(dirname "$WINDOWS_TOOL")/reprodisk.exe" || fail "pack without --stub did not carry reprodisk.exe"
fi

# --- refusals: the same words as on Linux
for case in "missing image|pack --image nothere.img --stub stub.bin OUT.EXE" \
            "missing folder for the set|pack --image disk.img --stub stub.bin nothere/OUT.EXE" \
            "not a set|info stub.bin" \
            "unknown option|verify --quick windows/SETUP.EXE"; do
    what=${case%%|*}
    read -r -a arguments <<<"${case#*|}"
    wintool win_refusal "${arguments[@]}"
    lintool lin_refusal "${arguments[@]}"
    assert_eq "$what: status" 1 "$(cat win_refusal.status)"
    assert_contains "$what: the error" "reprodisk-tool: " "$(cat win_refusal.err)"
    same_run "$what" win_refusal lin_refusal paths
done
[ ! -e nothere ] || fail "a refused pack made a folder"
# A module file of the set's own name, extracted beside the set with --force:
# the set is never written over, however it is named.
mkdir -p own/module own/out
printf 'mine\n' >own/module/SETUP.EXE
(cd own && lintool ../own_pack pack --dir module --stub ../stub.bin out/SETUP.EXE)
(cd own && wintool ../win_own extract out/SETUP.EXE --to out --force)
(cd own && lintool ../lin_own extract out/SETUP.EXE --to out --force)
assert_contains "extract over the set itself" "a file of the set being read" "$(cat win_own.err)"
same_run "extract over the set itself" win_own lin_own paths

# --- interrupted while it writes a volume
mkdir -p large interrupted
for n in 1 2; do seeded_bytes 100000000 "2$n" >"large/PART$n.BIN"; done
cd interrupted || exit 1
"$WINE_RUN" "$WINDOWS_TOOL" pack --dir ../large --stub ../stub.bin --stamp 1 --key 1 BIG.EXE >/dev/null 2>&1 </dev/null &
pid=$!
for _ in $(seq 400); do
    [ -n "$(ls -A)" ] && break
    sleep 0.05
done
[ -n "$(ls -A)" ] || fail "pack made no temporary volume"
kill -INT "$pid"
status=0
wait "$pid" || status=$?
assert_eq "pack on Ctrl+C: status" 130 "$status"
assert_eq "pack on Ctrl+C: what is left" "" "$(ls -A)"
cd .. || exit 1

pass
