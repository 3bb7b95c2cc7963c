#!/usr/bin/env bash
# The demo of make demo over the built executables: with DEMO_DIR it leaves
# the package, both images and the files there and says where; run again it
# replaces its own files; a folder holding anything else is refused and left
# as it was.
source "$(dirname "$0")/lib.sh"
cd "$SCRATCH" || exit 1
: "${BUILD_DIR:?BUILD_DIR must name the build folder}"
DEMO=$(cd "$(dirname "$0")/../.." && pwd)/scripts/demo

bash "$DEMO" "$BUILD_DIR" kept >demo.out 2>demo.err || fail "the demo failed: $(tail -n 5 demo.err demo.out)"
assert_contains "the demo says where" "The package, the images and the files are in $SCRATCH/kept:" "$(cat demo.out)"
for file in package/SETUP.EXE package/SETUP1.DAT source.img target.img messages.txt README.TXT DATA.BIN; do
    [ -s "kept/$file" ] || fail "the demo did not leave $file"
done
# The package left behind runs again, onto a fresh image, from its folder.
make_fat_image 1440 again.img
(cd kept/package && printf '\ny\ny\n\ny\n' | ./SETUP.EXE --floppy=A:"$SCRATCH/again.img" a: >/dev/null) ||
    fail "the package the demo left does not run"
cmp -s <(mtype -i kept/source.img ::DATA.BIN) <(mtype -i again.img ::DATA.BIN) || fail "DATA.BIN differs"

bash "$DEMO" "$BUILD_DIR" kept >again.out 2>&1 || fail "the demo cannot run again in its own folder: $(tail -n 5 again.out)"

mkdir mine
printf 'keep me\n' >mine/NOTES.TXT
status=0
bash "$DEMO" "$BUILD_DIR" mine >mine.out 2>&1 || status=$?
assert_eq "a folder of other files: exit status" 1 "$status"
assert_contains "a folder of other files: refused" "is not empty" "$(cat mine.out)"
assert_eq "a folder of other files: left as it was" "NOTES.TXT" "$(ls -A mine)"

pass
