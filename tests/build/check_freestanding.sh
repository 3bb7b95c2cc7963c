#!/usr/bin/env bash
# The core stays freestanding: what its objects need from outside is the
# platform's entry points (the functions platform.h declares) and a few C
# string functions, nothing else; no soft-float helper of the compiler, and
# no floating-point instruction at all. So the same core builds for a DOS
# machine without a coprocessor and prints the same bytes everywhere.
#
# Usage: check_freestanding.sh PLATFORM_H [--sanitized] LIBRARY.a...
# With --sanitized the calls that the sanitizers add are let through.
set -euo pipefail

platform_header=$1
shift
sanitized=0
if [ "${1:-}" = --sanitized ]; then
  sanitized=1
  shift
fi
libraries=("$@")

allowed_c_functions="memcpy memmove memset memcmp memchr strlen strnlen strcmp strchr strrchr"

# The names of the functions platform.h declares: every name followed by
# "(" outside comments and preprocessor lines.
platform_entry_points() {
  sed -e 's://.*$::' -e '/^[[:space:]]*#/d' "$platform_header" |
    grep -oE '\b[A-Za-z_][A-Za-z0-9_]*[[:space:]]*\(' |
    sed -E 's/[[:space:]]*\($//' |
    grep -vxE 'void|__attribute__|format|sizeof|return|if|while|for|switch' |
    sort -u
}

# Symbol names without their C++ parameter lists.
symbol_names() { sed -E 's/\(.*$//' | sort -u; }

defined=$(nm -C --defined-only "${libraries[@]}" 2>/dev/null |
  awk 'NF >= 3 { $1 = ""; $2 = ""; sub(/^  /, ""); print }' | symbol_names)
undefined=$(nm -C --undefined-only "${libraries[@]}" 2>/dev/null |
  awk 'NF >= 2 { $1 = ""; sub(/^ /, ""); print }' | symbol_names)
needed=$(comm -23 <(echo "$undefined") <(echo "$defined"))

allowed=$( (platform_entry_points; printf '%s\n' $allowed_c_functions) | sort -u)
refused=$(comm -23 <(echo "$needed") <(echo "$allowed") | grep -v '^$' || true)
if [ "$sanitized" = 1 ]; then
  refused=$(echo "$refused" | grep -vE '^__(asan|ubsan|sanitizer|lsan)_' || true)
fi

status=0
soft_float=$(echo "$needed" |
  grep -E '^__(add|sub|mul|div|neg|extend|trunc|fix|fixuns|float|floatun|floatuns|cmp|unord|eq|ne|ge|gt|le|lt|powi)[a-z]*[sdtxh]f[0-9a-z]*$' || true)
if [ -n "$soft_float" ]; then
  echo "the core calls the compiler's soft-float helpers:"
  echo "$soft_float" | sed 's/^/  /'
  status=1
fi
if [ -n "$refused" ]; then
  echo "the core needs what neither platform.h nor the allowed C functions give:"
  echo "$refused" | sed 's/^/  /'
  status=1
fi

# Floating-point instructions: x87 (every mnemonic beginning with "f") and
# the SSE and AVX arithmetic, comparisons, conversions and scalar moves of
# floats. The moves and logic of whole registers are left alone: the
# compiler uses them for integer vectors and block copies too.
float_instructions=$(objdump -d --no-show-raw-insn "${libraries[@]}" |
  awk -F'\t' '
    /^[0-9a-f]+ <.*>:$/ { function_name = $0; sub(/^[0-9a-f]+ </, "", function_name); sub(/>:$/, "", function_name) }
    NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ {
      n = split($2, words, " ")
      i = 1
      while (i < n && words[i] ~ /^(rep|repz|repnz|repe|repne|lock|notrack|bnd|data16|addr32|cs|ds|es|ss|fs|gs)$/) i++
      m = words[i]
      if (m ~ /^f/ ||
          m ~ /^v?(add|sub|mul|div|min|max|sqrt|rcp|rsqrt|round|cmp[a-z]*|hadd|hsub|addsub|dp)(ss|sd|ps|pd)$/ ||
          m ~ /^v?u?comis[sd]$/ || m ~ /^v?cvt/ || m ~ /^vfn?m(add|sub)/ || m ~ /^v?movs[sd]$/)
        print "  " function_name ": " m
    }' | sort -u)
if [ -n "$float_instructions" ]; then
  echo "the core has floating-point instructions:"
  echo "$float_instructions"
  status=1
fi

if [ "$status" = 0 ]; then
  echo "freestanding: $(echo "$needed" | grep -c .) outside symbols, all allowed; no floating point"
fi
exit $status
