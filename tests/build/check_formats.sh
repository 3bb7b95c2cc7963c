#!/usr/bin/env bash
# The core's texts use only the conversions of the program's own formatter
# (text_format, text_format_figure): %d and %u (with "l"), %c, %s, %f and %%,
# with the flags "-" and "0", a width, and a precision for %s and %f. Any
# other would be printed as it stands, so it is refused here, in every string
# of the core and of the tool's English catalogue, which the core formats.
# Usage: check_formats.sh SOURCE_ROOT
set -euo pipefail
cd "$1"
shopt -s nullglob
files=(src/program/*.cpp src/frame/*.cpp src/volumes/*.cpp src/stream/*.cpp src/diskette/*.cpp src/files/*.cpp
       tools/english_catalogue.cpp)
conversion='%[-+ #0]*[0-9*]*(\.[0-9*]*)?(hh|h|ll|l|z|j|t|L|q)?[A-Za-z%]'
done_by_formatter='^%(%|[-0]*[0-9]*l?[du]|-?[0-9]*c|-?[0-9]*(\.[0-9]+)?s|[-0]*[0-9]*(\.[0-9]+)?f)$'
refused=$(for file in "${files[@]}"; do
  grep -noE '"([^"\\]|\\.)*"' "$file" | while IFS= read -r found; do
    line=${found%%:*}
    { grep -oE -- "$conversion" <<<"${found#*:}" || true; } | while IFS= read -r found_conversion; do
      [[ $found_conversion =~ $done_by_formatter ]] || echo "  $file:$line: $found_conversion"
    done
  done
done)
if [ -n "$refused" ]; then
  echo "conversions the program's formatter does not do:"
  echo "$refused"
  exit 1
fi
echo "formats: every conversion of the core is one the formatter does"
