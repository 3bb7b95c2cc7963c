# Helpers of the tests that run the DOS program in DOSBox, each scenario beside
# the same run of the Linux build. Source it after lib.sh:
#
#   dos_start                 skips the test unless DOSBox is here and the DOS
#                             program was built (it needs g++ for x86), which
#                             the tool then carries; makes $DOS_C, the
#                             folder that is drive C: in DOSBox, and $LINUX_C,
#                             the one that is C: for the Linux build
#   dos_mirror                copies what the test put in $DOS_C to $LINUX_C
#   dos_scenario NAME DIR ANSWERS ARGUMENT...
#                             C:\DIR\SETUP.EXE ARGUMENT... with ANSWERS (printf
#                             escapes, one answer a line) on standard input:
#                             run now by the Linux build in $LINUX_C, and added
#                             to the batch file of the next DOSBox start, whose
#                             input lines end in CR LF
#   dos_batch LINE            a line of its own for the batch file
#   dos_run [IMAGE]           one DOSBox start that runs every scenario added
#                             since the last; IMAGE, when given, is drive A:
#                             (the Linux runs use $SCRATCH/linux_a.img)
#   dos_compare NAME          the exit status of NAME (its ERRORLEVEL, which a
#                             batch file records) and its standard output equal
#                             the Linux build's but for the line ends
#   dos_status NAME, dos_output NAME    what DOSBox recorded, line ends LF
#
# DOSBox runs headless (SDL's dummy drivers) at full speed, with HOME on the
# scratch folder; a run has 300 s.

dos_start() {
    command -v dosbox >/dev/null || skip "dosbox is not installed (make test installs it: apt-get install dosbox)"
    [ -f "${REPRODISK_DOS_ELF:-}" ] || skip "the DOS program was not built here (it needs g++ for x86)"
    DOS_C=$SCRATCH/dos_c
    LINUX_C=$SCRATCH/linux_c
    mkdir -p "$DOS_C" "$LINUX_C" "$SCRATCH/home"
    cat >"$SCRATCH/dosbox.conf" <<'CONF'
[cpu]
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
CONF
    DOS_BATCH=()
    DOS_SCENARIOS=()
}

dos_mirror() {
    cp -a "$DOS_C/." "$LINUX_C/"
}

dos_batch() {
    DOS_BATCH+=("$1")
}

dos_scenario() {
    local name=$1 dir=$2 answers=$3
    shift 3
    printf "$answers" >"$SCRATCH/$name.answers"
    sed 's/$/\r/' "$SCRATCH/$name.answers" >"$DOS_C/$name.IN"
    local floppy=()
    [ -f "$SCRATCH/linux_a.img" ] && floppy=(--floppy=A:"$SCRATCH/linux_a.img")
    local status=0
    "$REPRODISK" --program="$LINUX_C/$dir/SETUP.EXE" --drive=C:"$LINUX_C" --cd="C:\\$dir" \
        --console=cp932 "${floppy[@]}" "$@" <"$SCRATCH/$name.answers" >"$SCRATCH/$name.linux" \
        2>"$SCRATCH/$name.linux_errors" || status=$?
    echo "$status" >"$SCRATCH/$name.linux_status"

    dos_batch "CD \\$dir"
    dos_batch "SETUP $* < \\$name.IN > \\$name.OUT"
    dos_batch "IF ERRORLEVEL 1 GOTO ${name}1"
    dos_batch "ECHO 0 > \\$name.ST"
    dos_batch "GOTO ${name}E"
    dos_batch ":${name}1"
    dos_batch "ECHO 1 > \\$name.ST"
    dos_batch ":${name}E"
    dos_batch "CD \\"
    DOS_SCENARIOS+=("$name")
}

dos_run() {
    local image=${1:-}
    {
        printf '@ECHO OFF\r\n'
        printf '%s\r\n' "${DOS_BATCH[@]}"
    } >"$DOS_C/RUN.BAT"
    local mount_a=()
    [ -n "$image" ] && mount_a=(-c "imgmount a $image -t floppy")
    HOME=$SCRATCH/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout 300 dosbox -conf "$SCRATCH/dosbox.conf" -c "mount c $DOS_C" "${mount_a[@]}" \
        -c "c:" -c "call RUN.BAT" -c "exit" >"$SCRATCH/dosbox.log" 2>&1 ||
        fail "DOSBox did not end by itself: $(tail -n 3 "$SCRATCH/dosbox.log" | tr '\n' ' ')"
    local name
    for name in "${DOS_SCENARIOS[@]}"; do
        [ -f "$DOS_C/$name.ST" ] ||
            fail "DOSBox recorded no status for $name: $(tail -n 3 "$SCRATCH/dosbox.log" | tr '\n' ' ')"
    done
    DOS_BATCH=()
    DOS_SCENARIOS=()
}

dos_status() {
    tr -d ' \r\n' <"$DOS_C/$1.ST"
}

dos_output() {
    sed 's/\r$//' "$DOS_C/$1.OUT"
}

dos_compare() {
    local name=$1
    assert_eq "$name: exit status in DOSBox and on Linux" "$(cat "$SCRATCH/$name.linux_status")" \
        "$(dos_status "$name")"
    # Standard output is a text stream: "\r\n" on DOS for every "\n" on Linux.
    sed 's/$/\r/' "$SCRATCH/$name.linux" >"$SCRATCH/$name.linux_crlf"
    if [ -n "$(tail -c 1 "$SCRATCH/$name.linux")" ]; then
        truncate -s -1 "$SCRATCH/$name.linux_crlf"
    fi
    assert_files_equal "$name: console in DOSBox and on Linux, but for the line ends" \
        "$SCRATCH/$name.linux_crlf" "$DOS_C/$name.OUT"
}
