#!/usr/bin/env bash
# Runs the Windows batch program under wine: it loads Tessary.mll with LoadLibrary and exports the
# worked example in both kinds, to named files and to the default path, which lands in wine's own
# C: drive (written twice, so the second export replaces a file). Every file must equal the Linux
# build's output byte for byte. An export into a missing folder must fail, say why, exit 1 and
# leave nothing behind.
set -euo pipefail
wine=$1
win_dir=$2
linux_batch=$3
source_dir=$4

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# The prefix goes only once its server has stopped, or the server would write into it again.
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
mkdir "$work/run"
cp "$source_dir/examples/hull.json" "$work/run/hull.json"
cd "$work/run"

# Linux reference, from the same scene.
"$linux_batch" hull.json -c 'Tessary -t 0 -f linux.xml' -c 'Tessary -t 1 -f linux.mrf'

exe=$win_dir/bin/tessary-batch.exe
plugin=$win_dir/plugins/Tessary.mll
scripts=$source_dir/scripts
status=0
# Paths are handed over relative to the working folder, which wine maps onto its Z: drive.
"$wine" "$exe" -p "$plugin" -s "$scripts" hull.json \
    -c 'Tessary -t 0 -f win.xml' -c 'Tessary -f win.mrf -t 1' -c 'Tessary -t 0' -c 'Tessary' \
    </dev/null || { echo "tessary-batch.exe failed with exit $?"; status=1; }
default=$WINEPREFIX/drive_c/Output.mrf

for pair in "win.xml linux.xml" "win.mrf linux.mrf" "$default linux.mrf"; do
    set -- $pair
    if [[ ! -f "$1" ]]; then
        echo "missing: $1"
        status=1
    elif ! cmp "$1" "$2"; then
        echo "differs from the Linux build: $1 (offset, then the Windows and the Linux byte in octal)"
        cmp -l "$1" "$2" | head -n 20 || true
        status=1
    fi
done
if [[ $status -eq 0 ]] && ! grep -q $'</mesh>\r$' win.xml; then
    echo "win.xml does not end its lines with CR LF"
    status=1
fi

# This run finds the plug-in from the program's own location.
code=0
"$wine" "$exe" hull.json -c 'Tessary -t 0 -f missing\out.xml' </dev/null 2>failed.err || code=$?
if [[ $code -ne 1 ]] || ! grep -Eq '^// Error: Tessary: could not write "missing\\out\.xml": .+' failed.err; then
    echo "export into a missing folder: exit $code (expected 1), messages:"
    cat failed.err
    status=1
fi

# Nothing but what was asked for: no temporary file left behind, here or on C:.
leftovers=$(find . "$WINEPREFIX/drive_c" -maxdepth 1 -name '*.tmp-*' 2>/dev/null || true)
expected="failed.err hull.json linux.mrf linux.xml win.mrf win.xml"
here=$(ls -A | sort | tr '\n' ' ')
if [[ -n "$leftovers" || "$here" != "$expected " ]]; then
    echo "temporary files: ${leftovers:-none}; the working folder holds: $here"
    status=1
fi

[[ $status -eq 0 ]] && echo "wine: Tessary.mll wrote XML, binary and C:\\Output.mrf identical to" \
    "the Linux build, and reported the failed export"
exit $status
