#!/usr/bin/env bash
# The plug-in's export table holds exactly initializePlugin, uninitializePlugin and MApiVersion,
# undecorated, and MApiVersion is the four bytes "650" and a zero.
set -euo pipefail
objdump=$1
dll=$2
dump=$("$objdump" -p "$dll")

# Rows of the name pointer table look like "\t[   0] +base[   1] 0000 MApiVersion".
names=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^.*\] //p' | awk '{print $NF}' | sort | tr '\n' ' ')
expected="MApiVersion initializePlugin uninitializePlugin "
if [[ "$names" != "$expected" ]]; then
    echo "export table of $dll: got '$names', expected '$expected'"
    exit 1
fi

# Find MApiVersion's address: the export address table lists RVAs by ordinal; the name table
# gives the ordinal of each name.
image_base=$(printf '%s\n' "$dump" | awk '/^ImageBase/ {print $2}')
ordinal=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
          grep 'MApiVersion$' | sed -n 's/.*+base\[ *\([0-9]*\)\].*/\1/p')
rva=$(printf '%s\n' "$dump" | sed -n '/Export Address Table/,/^$/p' |
      awk -v o="$ordinal" '$1 == "[" || 1 { if ($0 ~ "\\[ *" (o - 1) "\\]") print $(NF) }' |
      sed -n 's/^\(0x\)\{0,1\}\([0-9a-fA-F]*\)$/\2/p' | head -n 1)
if [[ -z "$rva" ]]; then
    # Fall back on the base-relative ordinal numbering some objdump versions print.
    rva=$(printf '%s\n' "$dump" | sed -n '/Export Address Table/,/^$/p' | grep -i "\[ *$ordinal\]" |
          awk '{print $NF}' | head -n 1)
fi
start=$(printf '0x%x' $(( 0x$image_base + 0x$rva )))
stop=$(printf '0x%x' $(( start + 4 )))
bytes=$("$objdump" -s --start-address="$start" --stop-address="$stop" "$dll" |
        awk 'NF >= 2 && $1 ~ /^[0-9a-f]+$/ {print $2}' | tail -n 1)
if [[ "$bytes" != "36353000" ]]; then
    echo "MApiVersion of $dll at $start: got bytes '$bytes', expected 36353000 (\"650\" and a zero)"
    exit 1
fi
echo "exports of $dll: $names; MApiVersion = \"650\\0\""
