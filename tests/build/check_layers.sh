#!/usr/bin/env bash
# Every include of the core points one way, down the rooms:
#   program -> diskette, files -> stream -> volumes -> frame -> platform
# The two writers (diskette, files) do not include each other, and a room
# never includes one above it. The writer library of the tool (tools/pack)
# does not include the tool above it.
# Usage: check_layers.sh SOURCE_ROOT
set -euo pipefail
root=$1
declare -A level=([platform]=1 [frame]=2 [volumes]=3 [stream]=4 [diskette]=5 [files]=5 [program]=6)
faults=0
for room in "${!level[@]}"; do
  while IFS= read -r line; do
    file=${line%%:*}
    included=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"${line#*:}")
    [ -n "${level[$included]:-}" ] || continue
    if [ "$included" != "$room" ] && [ "${level[$included]}" -ge "${level[$room]}" ]; then
      echo "${file#"$root"/}: $room includes $included"
      faults=$((faults + 1))
    fi
  done < <(grep -H '^#include "[a-z_]*/' "$root/src/$room"/*.cpp "$root/src/$room"/*.h 2>/dev/null || true)
done
while IFS= read -r line; do
  echo "${line%%:*}: the writer library includes the tool above it"
  faults=$((faults + 1))
done < <(grep -H '^#include "tool.h"' "$root"/tools/pack/*.cpp "$root"/tools/pack/*.h 2>/dev/null || true)
if [ "$faults" -ne 0 ]; then
  echo "$faults include(s) against the direction of the rooms"
  exit 1
fi
echo "every include points down the rooms"
