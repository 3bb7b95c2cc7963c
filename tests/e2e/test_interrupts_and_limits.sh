#!/bin/bash
# Interrupts and limits: SIGINT, SIGTERM and SIGHUP during pack or extract
# --image remove the temporary files and end the tool with 128 + the signal;
# pack runs under ulimit -v limits an ordinary machine sets, and where memory
# runs out it says so in one line; a file-size limit (ulimit -f) is an I/O
# error of the program and of the tool, never a death by SIGXFSZ.
source "$(dirname "$0")/lib.sh"
cd "$SCRATCH" || exit 1
# Background commands keep SIGINT, as commands started from a terminal do.
set -m

signal_number() { kill -l "$1"; }

# Nothing but the files named may be in the folder.
assert_only() {
    local what=$1
    shift
    assert_eq "$what: what the folder holds" "$(printf '%s\n' "$@" | sort)" "$(ls -A | sort)"
}

# --- pack interrupted while it writes its volumes: a module of two sparse
# files of 2 GiB - 1 bytes takes seconds, its first volume is there at once.
mkdir big
truncate -s 2147483647 big/A.BIN big/B.BIN
mkdir packing && cd packing || exit 1
for signal in INT TERM HUP; do
    "$REPRODISK_TOOL" pack --dir ../big --stamp 1 SETUP.EXE >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 500); do
        [ -n "$(ls -A)" ] && break
        sleep 0.01
    done
    [ -n "$(ls -A)" ] || fail "pack made no temporary volume"
    kill -"$signal" "$pid"
    status=0
    wait "$pid" || status=$?
    assert_eq "pack on SIG$signal: status" $((128 + $(signal_number "$signal"))) "$status"
    assert_only "pack on SIG$signal"
done
cd .. || exit 1

# --- extract --image interrupted with its image half written. The tool is
# started stopped so that its partial image can be made a FIFO first: its
# writer then waits there for a reader until the signal comes.
printf 'MZ stub\n' >stub.bin
seeded_bytes 200000 46 >R.BIN
make_fat_image 1440 disk.img R.BIN
mkdir image && cd image || exit 1
"$REPRODISK_TOOL" pack --image ../disk.img --stub ../stub.bin --stamp 2 SETUP.EXE >/dev/null ||
    fail "pack of the image"
# The state letter of process $1 (R, S, T, ...).
process_state() {
    local state=
    read -r _ _ state _ <"/proc/$1/stat" 2>/dev/null
    echo "$state"
}
tool=$(readlink -f "$REPRODISK_TOOL")
for signal in INT TERM HUP; do
    sh -c 'kill -STOP $$; exec "$0" "$@"' "$REPRODISK_TOOL" extract SETUP.EXE --image out.img 2>/dev/null &
    pid=$!
    for _ in $(seq 500); do
        [ "$(process_state "$pid")" = T ] && break
        sleep 0.01
    done
    mkfifo "out.img.partial-$pid"
    kill -CONT "$pid"
    # Waiting in the FIFO's open: the tool itself, asleep twice in a row.
    asleep=0
    for _ in $(seq 1000); do
        if [ "$(readlink "/proc/$pid/exe")" = "$tool" ] && [ "$(process_state "$pid")" = S ]; then
            asleep=$((asleep + 1))
            [ "$asleep" -ge 2 ] && break
        else
            asleep=0
        fi
        sleep 0.02
    done
    [ "$asleep" -ge 2 ] || fail "extract --image never came to write its image"
    kill -"$signal" "$pid"
    status=0
    wait "$pid" || status=$?
    assert_eq "extract --image on SIG$signal: status" $((128 + $(signal_number "$signal"))) "$status"
    assert_only "extract --image on SIG$signal" SETUP.EXE
done
cd .. || exit 1

# --- memory limits (not under a sanitizer, whose shadow memory needs terabytes
# of address space)
if ! ldd "$REPRODISK_TOOL" | grep -q libasan; then
    mkdir module && seeded_bytes 20000000 90 >module/RANDOM.BIN && head -c 3000000 /dev/zero >module/ZERO.BIN
    mkdir limited && cd limited || exit 1
    for limit in 100000 30000 12000; do
        status=0
        (ulimit -v "$limit" && exec "$REPRODISK_TOOL" pack --dir ../module --stamp 3 SETUP.EXE) \
            >/dev/null 2>errors.txt || status=$?
        if [ "$status" -eq 0 ]; then
            "$REPRODISK_TOOL" verify SETUP.EXE >/dev/null || fail "the set packed under ulimit -v $limit"
            assert_only "pack under ulimit -v $limit" SETUP.EXE errors.txt
            rm SETUP.EXE
        else
            assert_eq "pack under ulimit -v $limit: status" 1 "$status"
            assert_eq "pack under ulimit -v $limit: the error" "reprodisk-tool: not enough memory" "$(cat errors.txt)"
            assert_only "pack under ulimit -v $limit" errors.txt
        fi
        [ "$limit" -lt 30000 ] || [ "$status" -eq 0 ] || fail "pack under ulimit -v $limit failed"
    done
    cd .. || exit 1
fi

# --- a file-size limit of 100 KiB
mkdir sizes && cd sizes || exit 1
mkdir files && seeded_bytes 300000 112 >files/BIG.BIN
"$REPRODISK_TOOL" pack --dir files --stamp 4 SETUP.EXE >/dev/null || fail "pack of the module"
limited() { (ulimit -f 100 && exec "$@"); }

# The program: the file is cut where the limit lies, the run stops with its
# I/O error line.
status=0
printf 'y\ny\n' | limited ./SETUP.EXE --drive=C:"$PWD" --console=utf-8 'C:\OUT' >program.out || status=$?
assert_eq "program under ulimit -f: status" 1 "$status"
assert_eq "program under ulimit -f: the error line" "SETUP: ファイルの入出力エラーがおきました" \
    "$(tail -n 1 program.out)"

# The tool: a set, a module's files and an image too large for the limit.
status=0
errors=$(limited "$REPRODISK_TOOL" pack --dir files --stamp 5 BIG.EXE 2>&1 >/dev/null) || status=$?
assert_eq "pack under ulimit -f: status" 1 "$status"
assert_contains "pack under ulimit -f: the error" "BIG.EXE: " "$errors"
[ -z "$(ls -A | grep -e '^BIG' -e '^\.BIG')" ] || fail "pack under ulimit -f left $(ls -A | grep BIG)"
status=0
errors=$(limited "$REPRODISK_TOOL" extract SETUP.EXE --to extracted 2>&1 >/dev/null) || status=$?
assert_eq "extract --to under ulimit -f: status" 1 "$status"
assert_contains "extract --to under ulimit -f: the error" "BIG.BIN: file too large" "$errors"
status=0
errors=$(limited "$REPRODISK_TOOL" extract ../image/SETUP.EXE --image out.img 2>&1 >/dev/null) || status=$?
assert_eq "extract --image under ulimit -f: status" 1 "$status"
assert_contains "extract --image under ulimit -f: the error" "out.img: " "$errors"
[ -z "$(ls -A | grep out.img)" ] || fail "extract --image under ulimit -f left $(ls -A | grep out.img)"

pass
