#!/usr/bin/env bash
# Runs the Windows batch program under wine: it loads Tessary.mll with LoadLibrary and exports the
# worked example in both kinds, once to named files and once to the default path, which lands in
# wine's own C: drive. Every file must equal the Linux build's output byte for byte.
set -euo pipefail
wine=$1
win_dir=$2
linux_batch=$3
source_dir=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
scene=$source_dir/examples/hull.json
cp "$scene" "$work/hull.json"

cd "$work"
# Linux reference, from the same scene.
"$linux_batch" hull.json -c 'Tessary -t 0 -f linux.xml' -c 'Tessary -t 1 -f linux.mrf'

exe=$win_dir/bin/tessary-batch.exe
plugin=$win_dir/plugins/Tessary.mll
scripts=$source_dir/scripts
# Paths are handed over relative to the working folder, which wine maps onto its Z: drive.
"$wine" "$exe" -p "$plugin" -s "$scripts" hull.json \
    -c 'Tessary -t 0 -f win.xml' -c 'Tessary -f win.mrf -t 1' -c 'Tessary' </dev/null
default=$WINEPREFIX/drive_c/Output.mrf

status=0
for pair in "win.xml linux.xml" "win.mrf linux.mrf" "$default linux.mrf"; do
    set -- $pair
    if [[ ! -f "$1" ]]; then
        echo "missing: $1"
        status=1
    elif ! cmp "$1" "$2"; then
        echo "differs from the Linux build: $1"
        status=1
    fi
done
if [[ $status -eq 0 ]] && ! grep -q $'</mesh>\r$' win.xml; then
    echo "win.xml does not end its lines with CR LF"
    status=1
fi
[[ $status -eq 0 ]] && echo "wine: Tessary.mll wrote XML, binary and C:\\Output.mrf identical to the Linux build"
exit $status
