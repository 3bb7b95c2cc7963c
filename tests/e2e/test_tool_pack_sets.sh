#!/bin/bash
# pack makes only sets that can be reproduced, and leaves no stale part of an
# earlier set: a module ten folders deep is packed and comes back whole, one
# eleven deep is refused; a second pack to the same name removes the earlier
# set's companions that it no longer has, and nothing that is not one of them.
# Runs against the Linux build and the Windows build alike.
source "$(dirname "$0")/lib.sh"
cd "$SCRATCH" || exit 1

# --- the depth limit
deep=src/L1/L2/L3/L4/L5/L6/L7/L8/L9/L10
mkdir -p "$deep"
printf 'ten folders down\n' >"$deep/DEEP.TXT"
assert_status "pack of a file ten folders deep" 0 $RUN "$REPRODISK_TOOL" pack --dir src --stamp 3 DEEP.EXE >/dev/null
# Without a target (or with A:) the program makes all ten levels.
mkdir out
status=0
answers=$'y\ny\n'
on_windows && answers=$'y\r\ny\r\n'
(cd out && printf '%s' "$answers" | $RUN ../DEEP.EXE /n >../deep.out) || status=$?
assert_eq "ten folders deep: status" 0 "$status"
assert_files_equal "ten folders deep: the file" "$deep/DEEP.TXT" "out/${deep#src/}/DEEP.TXT"

mkdir "$deep/L11"
printf 'too deep\n' >"$deep/L11/DEEPER.TXT"
status=0
$RUN "$REPRODISK_TOOL" pack --dir src --stamp 3 DEEPER.EXE 2>errors.txt >/dev/null || status=$?
errors=$(program_text errors.txt)
assert_eq "pack of a file eleven folders deep: status" 1 "$status"
# The file as the host spells a path below the folder ("\" on Windows).
deeper=L1/L2/L3/L4/L5/L6/L7/L8/L9/L10/L11/DEEPER.TXT
on_windows && deeper=${deeper//\//\\}
assert_eq "pack of a file eleven folders deep: the error" \
    "reprodisk-tool: \"$deeper\": 11 folders deep; the program makes at most 10 folder levels, the target's own among them" \
    "$errors"
[ ! -e DEEPER.EXE ] || fail "DEEPER.EXE was written"

# --- stale companions of an earlier, longer set
printf 'MZ a small stub\n' >stub.bin
mkdir data
seeded_bytes 45000 34 >data/RANDOM.BIN
pack_set() {  # pack_set STAMP VOLUME-SIZE OUT (a size of 0: one volume)
    local size=()
    [ "$2" = 0 ] || size=(--volume-size "$2")
    $RUN "$REPRODISK_TOOL" pack --dir data --stub stub.bin --stamp "$1" "${size[@]}" "$3"
}
mkdir other
pack_set 6 20000 other/SETUP.EXE >/dev/null || fail "pack of the other set"
pack_set 5 20000 SETUP.EXE >/dev/null || fail "pack of the earlier set"
[ -e SETUP2.DAT ] || fail "the earlier set should take three volumes"
[ ! -e SETUP3.DAT ] || fail "the earlier set should take three volumes, not more"
# A volume of another set in the place of volume 3, and a file that is no
# volume at all beside them: neither belongs to the earlier set.
cp other/SETUP2.DAT SETUP2.DAT
printf 'mine\n' >SETUP3.DAT
pack_set 7 0 SETUP.EXE >second.out || fail "the second pack"
out=$(program_text second.out)
assert_contains "the second pack names what it removed" \
    "SETUP1.DAT: removed, volume 2 of the 3-volume set that SETUP.EXE held before" "$out"
[ ! -e SETUP1.DAT ] || fail "the earlier set's volume 2 is still there"
assert_files_equal "a volume of another set is kept" other/SETUP2.DAT SETUP2.DAT
assert_eq "a file that is no volume is kept" "mine" "$(cat SETUP3.DAT)"
$RUN "$REPRODISK_TOOL" verify SETUP.EXE >/dev/null || fail "the new set does not verify"

# A pack that fails replaces nothing and removes nothing.
rm SETUP2.DAT
pack_set 8 20000 SETUP.EXE >/dev/null || fail "pack of the three-volume set"
cp -r "$deep/L11" data/
mkdir -p data/A/B/C/D/E/F/G/H/I/J/K && : >data/A/B/C/D/E/F/G/H/I/J/K/X
assert_status "a pack that fails" 1 pack_set 9 0 SETUP.EXE
$RUN "$REPRODISK_TOOL" verify SETUP.EXE >/dev/null || fail "the earlier set was damaged by a failed pack"
[ -e SETUP1.DAT ] && [ -e SETUP2.DAT ] || fail "a failed pack removed companions"

pass
