#!/usr/bin/env bash
# The zip that make windows leaves: reprodisk.exe, reprodisk-tool.exe and the
# README in one folder, the executables linked statically (they import only
# libraries that come with Windows) and running from there with nothing
# beside them.
source "$E2E_DIR/lib.sh"
cd "$SCRATCH" || exit 1

zips=("$BUILD_DIR"/reprodisk-*-windows-x86_64.zip)
[ -f "${zips[0]}" ] || fail "make windows left no zip in $BUILD_DIR"
[ ${#zips[@]} -eq 1 ] || fail "more than one zip: ${zips[*]}"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(".")' "${zips[0]}"
folder=$(basename "${zips[0]}" -windows-x86_64.zip)
assert_eq "what the zip holds" "README.md
reprodisk-tool.exe
reprodisk.exe" "$(ls "$folder")"
assert_files_equal "the README" "$E2E_DIR/../../README.md" "$folder/README.md"

if command -v x86_64-w64-mingw32-objdump >/dev/null; then
    for exe in reprodisk.exe reprodisk-tool.exe; do
        x86_64-w64-mingw32-objdump -p "$folder/$exe" | sed -n 's/^\tDLL Name: //p' | tr 'a-z' 'A-Z' >imports.txt
        [ -s imports.txt ] || fail "$exe: no imports found (not a Windows executable?)"
        while read -r dll; do
            case $dll in
                KERNEL32.DLL | MSVCRT.DLL | SHELL32.DLL | USER32.DLL | ADVAPI32.DLL) ;;
                *) fail "$exe needs $dll beside it" ;;
            esac
        done <imports.txt
    done
fi

version=${folder#reprodisk-}
$RUN "$folder/reprodisk.exe" --version >program.txt
assert_eq "reprodisk.exe from the zip" "reprodisk $version" "$(program_text program.txt)"
$RUN "$folder/reprodisk-tool.exe" --version >tool.txt
assert_eq "reprodisk-tool.exe from the zip" "reprodisk-tool $version" "$(program_text tool.txt)"
pass
