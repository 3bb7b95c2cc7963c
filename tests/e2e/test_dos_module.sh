#!/usr/bin/env bash
# The DOS program (pack --for dos) in DOSBox, beside the Linux build running
# the very same sets with --program: in one DOSBox start
#   - a module with /debug: the files byte for byte, the console and the log
#     equal to the Linux build's but for the line ends;
#   - a set of three volumes run from C:;
#   - the first question refused: status 1, nothing written;
#   - a damaged companion: the CRC message, status 1;
#   - a module whose file has the program's own name, extracted beside the
#     program, and one that would write over the open debug log: refused as
#     files that cannot be opened, the program and the log unchanged.
# Dates, times and attributes, which DOSBox does not set, are tested on Linux.
source "${E2E_DIR:-$(dirname "$0")}/lib.sh"
source "${E2E_DIR:-$(dirname "$0")}/dos.sh"
dos_start
cd "$SCRATCH" || exit 1

mkdir -p module/DOCS module/DATA
printf 'Read me first.\r\nSecond line.\r\n' >module/README.TXT
printf 'notes\n' >module/DOCS/NOTES.TXT
seeded_bytes 70000 21 >module/DATA/BLOB.BIN
: >module/EMPTY.DAT
printf '@prolog\nThis package holds a few files.\n@pause\n@epilog\nDone.\n' >messages.txt

mkdir -p "$DOS_C/MOD" "$DOS_C/MULTI" "$DOS_C/REFUSED" "$DOS_C/DAMAGED"
pack() {
    "$REPRODISK_TOOL" pack --for dos --key 4660 --stamp 20260101 "$@" >/dev/null || fail "pack $* failed"
}
pack --dir module --messages messages.txt "$DOS_C/MOD/SETUP.EXE"
cp "$DOS_C/MOD/SETUP.EXE" "$DOS_C/REFUSED/SETUP.EXE"

# Three volumes of random data that does not compress.
mkdir big
seeded_bytes 150000 34 >big/PART1.BIN
seeded_bytes 60000 35 >big/PART2.BIN
pack --dir big --volume-size 100000 "$DOS_C/MULTI/SETUP.EXE"
[ -f "$DOS_C/MULTI/SETUP2.DAT" ] && [ ! -f "$DOS_C/MULTI/SETUP3.DAT" ] || fail "not a set of three volumes"
cp "$DOS_C"/MULTI/* "$DOS_C/DAMAGED/"
printf '\x55' | dd of="$DOS_C/DAMAGED/SETUP1.DAT" bs=1 seek=5000 conv=notrunc 2>/dev/null

mkdir -p "$DOS_C/SELF" "$DOS_C/LOG" self log
printf 'not a program\r\n' >self/setup.exe
pack --dir self "$DOS_C/SELF/SETUP.EXE"
cp "$DOS_C/SELF/SETUP.EXE" self.exe
printf 'not a log\r\n' >log/SETUP.LOG
pack --dir log "$DOS_C/LOG/SETUP.EXE"

dos_mirror
dos_scenario SELF SELF 'y\ny\n' 'C:\SELF'
dos_scenario LOG LOG 'y\ny\n' 'C:\LOG' /debug
dos_scenario MODULE MOD '\ny\ny\n' 'C:\OUT' /debug
dos_scenario MULTI MULTI 'y\ny\n' 'C:\MULTIOUT'
dos_scenario REFUSED REFUSED 'n\n' 'C:\REFOUT'
dos_scenario DAMAGED DAMAGED 'y\ny\n' 'C:\DAMOUT'
dos_run

dos_compare MODULE
assert_eq "module: status" 0 "$(dos_status MODULE)"
for file in README.TXT DOCS/NOTES.TXT DATA/BLOB.BIN EMPTY.DAT; do
    assert_files_equal "module file $file" "module/$file" "$DOS_C/OUT/$file"
done
# The log is a text file of the system too; its clock is that of each run.
normalised_log() {
    sed -E 's#[0-9]{2}/[0-9]{2}/[0-9]{2} at [0-9]{2}:[0-9]{2}:[0-9]{2}#DATE at TIME#' "$1"
}
normalised_log "$LINUX_C/MOD/SETUP.LOG" | sed 's/$/\r/' >linux.log
normalised_log "$DOS_C/MOD/SETUP.LOG" >dos.log
assert_files_equal "debug log in DOSBox and on Linux, but for the line ends" linux.log dos.log
grep -q 'File C:\\MOD\\SETUP.EXE(1 of 1) opened' dos.log || fail "the log names no volume"

dos_compare MULTI
assert_eq "three volumes: status" 0 "$(dos_status MULTI)"
assert_files_equal "three volumes: PART1.BIN" big/PART1.BIN "$DOS_C/MULTIOUT/PART1.BIN"
assert_files_equal "three volumes: PART2.BIN" big/PART2.BIN "$DOS_C/MULTIOUT/PART2.BIN"

dos_compare REFUSED
assert_eq "refused question: status" 1 "$(dos_status REFUSED)"
[ ! -e "$DOS_C/REFOUT" ] || fail "a refused run wrote its target"

dos_compare DAMAGED
assert_eq "damaged companion: status" 1 "$(dos_status DAMAGED)"
assert_contains "damaged companion: the CRC message" "SETUP: $(to_cp932 'ＣＲＣエラーがおきました')" \
    "$(dos_output DAMAGED)"

dos_compare SELF
assert_eq "the program's own name: status" 1 "$(dos_status SELF)"
assert_files_equal "the program is left alone" self.exe "$DOS_C/SELF/SETUP.EXE"
assert_contains "the program's own name: cannot open" "$(to_cp932 'ファイル C:\SELF\setup.exe をオープンできません')" \
    "$(dos_output SELF)"
dos_compare LOG
assert_eq "over the debug log: status" 1 "$(dos_status LOG)"
grep -q 'not a log' "$DOS_C/LOG/SETUP.LOG" && fail "the module wrote over the open debug log"
grep -q 'terminated' "$DOS_C/LOG/SETUP.LOG" || fail "the debug log lost its end"

pass
