#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from the build, unpacked
# with dpkg-deb -x, and what it holds run. Both executables report the
# version and work together (the tool packs with the program beside it), both
# manual pages render without a warning, the README and the copyright are
# there, and lintian, where it is installed (make package installs it), finds
# no error.
source "$(dirname "$0")/lib.sh"
cd "$SCRATCH" || exit 1
: "${BUILD_DIR:?BUILD_DIR must name the build folder}"
: "${CPACK:?CPACK must name cpack}"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is missing: no Debian system"
command -v man >/dev/null || skip "man is missing (make test installs man-db)"

"$CPACK" -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$SCRATCH/package" >cpack.log 2>&1 ||
    fail "cpack failed: $(tail -n 5 cpack.log)"
debs=(package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}
dpkg-deb -x "$deb" root || fail "dpkg-deb -x failed"
assert_eq "the package's name" reprodisk "$(dpkg-deb -f "$deb" Package)"

BIN=$SCRATCH/root/usr/bin
assert_eq "reprodisk --version" "reprodisk 1.0.0" "$("$BIN/reprodisk" --version)"
assert_eq "reprodisk-tool --version" "reprodisk-tool 1.0.0" "$("$BIN/reprodisk-tool" --version)"

# The installed tool packs with the installed program beside it; the set runs.
mkdir files
printf 'from the package\r\n' >files/HELLO.TXT
"$BIN/reprodisk-tool" pack --dir files SETUP.EXE >/dev/null || fail "the installed tool cannot pack"
mkdir out
(cd out && printf 'y\ny\n' | ../SETUP.EXE . >/dev/null) || fail "the packed program did not run to its end"
assert_files_equal "the file the packed program wrote" files/HELLO.TXT out/HELLO.TXT

for page in reprodisk reprodisk-tool; do
    file=root/usr/share/man/man1/$page.1.gz
    [ -f "$file" ] || fail "$page(1) is not in the package"
    warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >"$page.txt") || fail "man cannot show $page(1): $warnings"
    assert_eq "$page(1) renders without warnings" "" "$warnings"
    assert_contains "$page(1) names itself" "$page" "$(head -n 5 "$page.txt")"
done
for doc in README.md copyright changelog.gz; do
    [ -s "root/usr/share/doc/reprodisk/$doc" ] || fail "usr/share/doc/reprodisk/$doc is not in the package"
done

if command -v lintian >/dev/null; then
    status=0
    lintian --fail-on error "$deb" >lintian.txt 2>lintian.err || status=$?
    errors=$(grep '^E:' lintian.txt)
    [ "$status" -eq 0 ] && [ -z "$errors" ] || fail "lintian finds errors (status $status):
$(cat lintian.txt lintian.err)"
else
    echo "NOTE: lintian is not installed; make package installs it and runs it"
fi

pass
