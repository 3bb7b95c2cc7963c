# Shared helpers of the end-to-end scripts. Source it first:
#
#   source "$E2E_DIR/lib.sh"      # or: source "$(dirname "$0")/lib.sh"
#
# What it gives:
#   $SCRATCH                  a fresh folder, removed when the script ends
#   make_fat_image KB FILE [HOST_FILE...]
#                             a formatted FAT diskette image of a standard PC size
#                             (160 180 320 360 720 1200 1232 1440 2880; 1232 is the
#                             1.25 MB format of 1,024-byte sectors), the host files
#                             copied into its root with mcopy
#   seeded_bytes SIZE SEED    SIZE bytes that look random, the same for the same
#                             SEED on every run, so that a failure can be replayed
#   to_cp932 TEXT             TEXT (UTF-8) as code page 932 bytes on stdout
#   from_cp932                stdin (code page 932) as UTF-8 on stdout
#   assert_eq WHAT EXPECTED ACTUAL
#   assert_status WHAT EXPECTED COMMAND...   runs COMMAND, compares its exit status
#   assert_files_equal WHAT FILE1 FILE2
#   assert_contains WHAT NEEDLE HAYSTACK
#   fail MESSAGE              prints MESSAGE and ends the script with 1
#   pass                      prints "PASS <script>" and ends the script with 0
#   skip REASON               the test cannot run here: prints "SKIP <script>: REASON"
#                             and ends with 77, which CTest shows as skipped; under
#                             CI (CI=true) it fails instead, so that no scenario
#                             quietly stops running there
#
#   $RUN PROGRAM ARGUMENT...  runs an executable of the build under test: the
#                             built ones and every packed program. E2E_RUN is
#                             empty for the Linux build and tests/windows/wine-run
#                             for the Windows build, whose programs run under Wine
#                             (with the scratch folder as its current folder, a
#                             host path such as /tmp/x is Z:\tmp\x there)
#   on_windows                true when the build under test is the Windows build
#   host_path PATH            PATH as the build under test names it in its messages:
#                             as it is on Linux, Z:\... under Wine
#   message_name FILE.EXE     the name a program gives itself in its English lines:
#                             the file's name on Linux, without ".EXE" on Windows
#   program_text FILE         what the program wrote to FILE (standard output, a
#                             log) with Linux line ends; for the Windows build it
#                             fails unless every line ended in "\r\n"
#
# Every assertion prints what differed and ends the script with status 1.
# The executables come from the environment: $REPRODISK and $REPRODISK_TOOL.

set -u

export MTOOLS_SKIP_CHECK=1

seeded_bytes() {
  python3 -c 'import random, sys; random.seed(int(sys.argv[2])); sys.stdout.buffer.write(random.randbytes(int(sys.argv[1])))' "$1" "$2"
}
export LC_ALL=C.UTF-8

: "${REPRODISK:?REPRODISK must name the built reprodisk}"
: "${REPRODISK_TOOL:?REPRODISK_TOOL must name the built reprodisk-tool}"

E2E_RUN=${E2E_RUN:-}
RUN=$E2E_RUN

on_windows() {
    [ -n "$E2E_RUN" ]
}

host_path() {
    if on_windows; then
        printf 'Z:%s' "$1" | tr / '\\'
    else
        printf '%s' "$1"
    fi
}

message_name() {
    if on_windows; then
        printf '%s' "${1%.[Ee][Xx][Ee]}"
    else
        printf '%s' "$1"
    fi
}

program_text() {
    if on_windows; then
        # A "\n" without its "\r" would be a line end of the wrong system.
        if perl -0777 -ne 'exit(/(?<!\r)\n/ ? 0 : 1)' "$1"; then
            fail "$1 has a line end without its carriage return"
        fi
        perl -0777 -pe 's/\r\n/\n/g' "$1"
    else
        cat "$1"
    fi
}

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/reprodisk-e2e.XXXXXX")
_e2e_cleanup() {
    chmod -R u+rwX "$SCRATCH" 2>/dev/null
    rm -rf "$SCRATCH"
}
trap _e2e_cleanup EXIT

fail() {
    echo "FAIL $(basename "$0"): $*" >&2
    exit 1
}

pass() {
    echo "PASS $(basename "$0")"
    exit 0
}

skip() {
    [ "${CI:-}" != true ] || fail "cannot run under CI: $*"
    echo "SKIP $(basename "$0"): $*"
    exit 77
}

# mkfs.fat picks proper diskette parameters by itself only for some sizes; the
# others get the values of the standard PC formats spelled out.
make_fat_image() {
    local kb=$1 file=$2
    shift 2
    local options
    case $kb in
        160)  options="-g 1/8 -r 64 -s 1 -M 0xfe" ;;
        180)  options="-g 1/9 -r 64 -s 1 -M 0xfc" ;;
        320)  options="-g 2/8 -r 112 -s 2 -M 0xff" ;;
        360)  options="-g 2/9 -r 112 -s 2 -M 0xfd" ;;
        720)  options="-g 2/9 -r 112 -s 2 -M 0xf9" ;;
        1200) options="-g 2/15 -r 224 -s 1 -M 0xf9" ;;
        1232) options="-S 1024 -g 2/8 -r 192 -s 1 -M 0xfe" ;;
        1440) options="-g 2/18 -r 224 -s 1 -M 0xf0" ;;
        2880) options="-g 2/36 -r 224 -s 2 -M 0xf0" ;;
        *) fail "make_fat_image: no standard diskette of ${kb}K" ;;
    esac
    rm -f "$file"
    # shellcheck disable=SC2086
    mkfs.fat -C -f 2 $options "$file" "$kb" >/dev/null || fail "mkfs.fat failed for $file"
    if [ $# -gt 0 ]; then
        mcopy -i "$file" "$@" :: || fail "mcopy into $file failed"
    fi
}

to_cp932() {
    printf '%s' "$1" | iconv -f UTF-8 -t CP932
}

from_cp932() {
    iconv -f CP932 -t UTF-8
}

assert_eq() {
    local what=$1 expected=$2 actual=$3
    if [ "$expected" != "$actual" ]; then
        echo "FAIL $(basename "$0"): $what" >&2
        echo "--- expected" >&2
        printf '%s\n' "$expected" >&2
        echo "--- actual" >&2
        printf '%s\n' "$actual" >&2
        diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") >&2
        exit 1
    fi
}

assert_status() {
    local what=$1 expected=$2
    shift 2
    local status=0
    "$@" || status=$?
    [ "$status" -eq "$expected" ] ||
        fail "$what: exit status $status, expected $expected (command: $*)"
}

assert_files_equal() {
    local what=$1 first=$2 second=$3
    cmp "$first" "$second" >&2 || fail "$what: $first and $second differ"
}

assert_contains() {
    local what=$1 needle=$2 haystack=$3
    case $haystack in
        *"$needle"*) ;;
        *) fail "$what: \"$needle\" not found in:
$haystack" ;;
    esac
}
