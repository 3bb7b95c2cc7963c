#!/usr/bin/env bash
# The DOS program as built and as the tool carries it:
#   - the scan of its code finds no string instruction without the
#     address-size prefix and no x87 instruction, and does find both in code
#     made to hold them;
#   - pack --for dos puts exactly that program in front of the set, which the
#     tool reads back; --for takes linux or dos, and not together with --stub.
source "${E2E_DIR:-$(dirname "$0")}/lib.sh"
cd "$SCRATCH" || exit 1

: "${REPRODISK_DOS_ELF:?REPRODISK_DOS_ELF must name the linked DOS program}"
[ -f "$REPRODISK_DOS_ELF" ] || skip "the DOS program was not built here (it needs g++ for x86)"
scan=$E2E_DIR/../../src/platform/dos/check-executable
dos_exe=$(dirname "$REPRODISK_DOS_ELF")/REPRODSK.EXE

bash "$scan" "$REPRODISK_DOS_ELF" || fail "the scan refuses the DOS program"

scan_source() {
    printf '    .code16\n    .text\nprobe:\n%s\n' "$1" >probe.S
    g++ -m16 -c probe.S -o probe.o || fail "cannot assemble: $1"
    local status=0
    bash "$scan" probe.o 2>scan.log || status=$?
    echo "$status"
}
assert_eq "prefixed string instructions pass" 0 "$(scan_source '    addr32 rep movsl
    addr32 lodsb
    addr32 repnz scasb')"
for bad in 'rep movsl' 'stosb' 'repz cmpsb' 'scasw' 'lodsl' 'outsb' 'fld1' 'fistpl (%bx)' 'fnstcw (%bx)'; do
    assert_eq "the scan finds: $bad" 1 "$(scan_source "    $bad")"
done

seeded_bytes 5000 32 >FILE.BIN
mkdir module && mv FILE.BIN module/
"$REPRODISK_TOOL" pack --for dos --dir module SETUP.EXE >/dev/null || fail "pack --for dos failed"
cmp -s <(head -c "$(stat -c %s "$dos_exe")" SETUP.EXE) "$dos_exe" ||
    fail "volume 1 does not begin with REPRODSK.EXE"
"$REPRODISK_TOOL" verify SETUP.EXE >/dev/null || fail "the tool does not take a set for DOS"

assert_status "--for with --stub" 1 "$REPRODISK_TOOL" pack --for dos --stub "$dos_exe" --dir module TWO.EXE
assert_status "--for an unknown system" 1 "$REPRODISK_TOOL" pack --for cpm --dir module TWO.EXE
[ ! -e TWO.EXE ] || fail "a refused pack wrote its set"
"$REPRODISK_TOOL" pack --for linux --dir module LINUX.EXE >/dev/null || fail "pack --for linux failed"
cmp -s <(head -c 4 LINUX.EXE) <(printf '\177ELF') || fail "--for linux did not carry reprodisk"

pass
