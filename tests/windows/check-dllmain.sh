#!/usr/bin/env bash
# DllMain stores the module instance handle and returns TRUE whatever the reason: its code has a
# store into moduleInstance, loads 1 as the result and has no conditional branch.
set -euo pipefail
objdump=$1
dll=$2
# awk reads to the end, so that objdump never writes into a closed pipe.
body=$("$objdump" -d --no-show-raw-insn "$dll" | awk '/<DllMain>:$/ { inside = 1; next }
                                                    /^$/ { inside = 0 }
                                                    inside { print }')
fail() {
    echo "DllMain of $dll: $1"
    printf '%s\n' "$body"
    exit 1
}
[[ -n "$body" ]] || fail "not found"
grep -Eq 'mov +%r[a-z0-9]+,.*<[^>]*moduleInstance[^>]*>' <<<"$body" ||
    fail "does not store the instance handle"
grep -Eq 'mov +\$0x1,%eax' <<<"$body" || fail "does not return TRUE"
if grep -E $'\tj[a-z]+ ' <<<"$body" | grep -vq $'\tjmp '; then
    fail "branches on its arguments"
fi
echo "DllMain of $dll stores the instance handle and returns TRUE"
