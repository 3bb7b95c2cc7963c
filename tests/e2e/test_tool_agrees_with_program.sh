#!/bin/bash
# The tool accepts exactly what the program accepts: sets from the container
# writer, damaged in three ways, given to the program and to the tool's
# extract and verify; both refuse or both give the same bytes. A few hundred
# sets here (fewer for the Windows build, each of whose runs starts under
# Wine); make differential runs thousands.
source "${E2E_DIR:-$(dirname "$0")}/lib.sh"
command -v python3 >/dev/null || skip "python3 is not installed"

count=300
runner=()
if on_windows; then
    count=30
    runner=(--runner "$E2E_RUN")
fi
python3 "$E2E_DIR/../differential/differential.py" --program "$REPRODISK" --tool "$REPRODISK_TOOL" \
    --count "${DIFFERENTIAL_COUNT:-$count}" --seed 1 "${runner[@]}" || fail "the tool and the program disagree (see above)"
pass
