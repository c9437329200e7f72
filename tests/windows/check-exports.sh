#!/usr/bin/env bash
# The plug-in's export table holds exactly initializePlugin, uninitializePlugin and MApiVersion,
# undecorated, and MApiVersion is the four bytes "650" and a zero.
set -euo pipefail
objdump=$1
dll=$2
dump=$("$objdump" -p "$dll")

# The name table's rows look like "\t[   0] MApiVersion": the index into the address table, then
# the name. The address table's rows look like "\t[   0] +base[   1] b4044 Export RVA".
name_rows=$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -E '^[[:space:]]+\[')
names=$(printf '%s\n' "$name_rows" | awk '{print $NF}' | sort | tr '\n' ' ')
expected="MApiVersion initializePlugin uninitializePlugin "
if [[ "$names" != "$expected" ]]; then
    echo "export table of $dll: got '$names', expected '$expected'"
    exit 1
fi

image_base=$(printf '%s\n' "$dump" | awk '/^ImageBase/ {print $2}')
index=$(printf '%s\n' "$name_rows" | awk '$NF == "MApiVersion" {gsub(/[^0-9]/, "", $0); print}')
rva=$(printf '%s\n' "$dump" | sed -n '/^Export Address Table/,/^$/p' |
      awk -v i="$index" '{ line = $0; sub(/^[ \t]*\[ */, "", line); split(line, f, "]");
                          if (NF >= 4 && f[1] == i) print $(NF - 2) }')
start=$(printf '0x%x' $(( 0x$image_base + 0x$rva )))
stop=$(printf '0x%x' $(( start + 4 )))
bytes=$("$objdump" -s --start-address="$start" --stop-address="$stop" "$dll" |
        awk 'NF >= 2 && $1 ~ /^[0-9a-f]+$/ {print $2}' | tail -n 1)
if [[ "$bytes" != "36353000" ]]; then
    echo "MApiVersion of $dll at $start: got bytes '$bytes', expected 36353000 (\"650\" and a zero)"
    exit 1
fi
echo "exports of $dll: $names; MApiVersion = \"650\\0\""
