#!/usr/bin/env bash
# Every option that a --help shows is in the manual page: reprodisk --help in
# reprodisk(1); the tool's help and each command's help in reprodisk-tool(1).
# The pages are read as the build made them, roff escapes taken out.
source "$(dirname "$0")/lib.sh"
cd "$SCRATCH" || exit 1
: "${BUILD_DIR:?BUILD_DIR must name the build folder}"

# page_text PAGE: the roff of the page with font changes and escaped hyphens
# made plain.
page_text() {
    local roff=$BUILD_DIR/doc/$1.1
    [ -f "$roff" ] || skip "$roff was not built (scdoc is missing; make build installs it)"
    sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/\\(em/-/g' "$roff"
}

# options_of HELP: every "-x" and "--name" that begins a word.
options_of() {
    grep -oE '(^|[][ (|,])--?[a-z][a-z0-9-]*' <<<"$1" | sed -E 's/^[][ (|,]//' | sort -u
}

check_page() {
    local page=$1 help=$2 text option missing=()
    text=$(page_text "$page")
    while read -r option; do
        grep -qE -- "(^|[^a-z0-9-])$option([^a-z0-9-]|\$)" <<<"$text" || missing+=("$option")
    done < <(options_of "$help")
    [ ${#missing[@]} -eq 0 ] || fail "$page(1) lacks options its --help shows: ${missing[*]}"
    [ -n "$(options_of "$help")" ] || fail "no options found in the help for $page(1)"
}

check_page reprodisk "$("$REPRODISK" --help)"
help=$("$REPRODISK_TOOL" --help)
for command in pack info verify extract; do
    help+=$'\n'$("$REPRODISK_TOOL" "$command" --help)
done
check_page reprodisk-tool "$help"

# The test itself: an option missing from a page is found.
options_of "--alpha, -b [--gamma-ray N]" | tr '\n' ' ' | grep -qx -- '--alpha --gamma-ray -b ' ||
    fail "the option finder does not find --alpha, -b and --gamma-ray"

pass
