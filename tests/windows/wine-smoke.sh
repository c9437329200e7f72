#!/usr/bin/env bash
# Runs the Windows batch program under wine: it loads Tessary.mll with LoadLibrary and exports the
# worked example in both kinds, to named files and to the default path, which lands in wine's own
# C: drive (written twice, so the second export replaces a file), to names outside any ANSI code
# page and to a 250-character path over an existing file. Every file must equal the Linux build's
# output byte for byte. An export into a missing folder, to a name with a colon that is not a
# drive's and to CON without a console must each fail, say why, exit 1 and leave nothing behind.
set -euo pipefail
wine=$1
win_dir=$2
linux_batch=$3
source_dir=$4

work=$(mktemp -d)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
stop_server() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
}
# The prefix goes only once its server has stopped, or the server would write into it again.
trap 'stop_server; rm -rf "$work"' EXIT
mkdir "$work/run"
cp "$source_dir/examples/hull.json" "$work/run/hull.json"
cd "$work/run"

# Linux reference, from the same scene.
"$linux_batch" hull.json -c 'Tessary -t 0 -f linux.xml' -c 'Tessary -t 1 -f linux.mrf'

exe=$win_dir/bin/tessary-batch.exe
plugin=$win_dir/plugins/Tessary.mll
scripts=$source_dir/scripts

# The prefix is set up before any run that is checked. Its first-time configuration can fail on a
# busy machine and leave a prefix in which no program starts; such a prefix is made again. One
# server lives through the set-up and all the runs: left to itself it stops the moment a run ends,
# and every run would race the shutdown of the last one's server with the start of its own.
for attempt in 1 2 3; do
    export WINEPREFIX=$work/prefix$attempt
    mkdir "$WINEPREFIX"
    wineserver -p || true
    "$wine" wineboot --init </dev/null >"$work/boot.log" 2>&1 || true
    started=$("$wine" "$exe" --version </dev/null 2>>"$work/boot.log" | tr -d '\r' || true)
    [[ "$started" == "tessary-batch "* ]] && break
    stop_server
    rm -rf "$WINEPREFIX"
    if ((attempt == 3)); then
        echo "wine could not set up a prefix in which tessary-batch.exe starts:"
        cat "$work/boot.log"
        exit 1
    fi
done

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

# Names outside the ANSI code page reach the file system as given: the files appear under exactly
# these names on the Unix side, and nothing else appears beside them.
mkdir "sp dir"
"$wine" "$exe" -p "$plugin" -s "$scripts" hull.json \
    -c 'Tessary -t 1 -f "sp dir/Ωmega.mrf"' -c 'Tessary -t 0 -f "sp dir\日本語.xml"' \
    </dev/null || { echo "export to non-ASCII names failed with exit $?"; status=1; }
for pair in "sp dir/Ωmega.mrf:linux.mrf" "sp dir/日本語.xml:linux.xml"; do
    if ! cmp "${pair%%:*}" "${pair#*:}"; then
        echo "non-ASCII name: ${pair%%:*} is missing or differs from the Linux build"
        status=1
    fi
done
listed=$(cd "sp dir" && ls -A | sort | tr '\n' ' ')
if [[ "$listed" != "Ωmega.mrf 日本語.xml " ]]; then
    echo "non-ASCII names: the folder holds: $listed"
    status=1
fi

# An absolute path of 250 characters replaces an existing file: the folder's part is long, so the
# temporary file's name beside it is longer than MAX_PATH allows.
run_win="Z:${PWD//\//\\}\\"
long_length=$((250 - ${#run_win} - 9))
if ((long_length < 1)); then
    echo "the scratch folder's path is too long for a 250-character target: $run_win"
    exit 1
fi
long_dir=$(printf '%*s' "$long_length" '' | tr ' ' 'd')
mkdir "$long_dir"
printf 'old contents' >"$long_dir/mesh.xml"
long_target="$run_win$long_dir\\mesh.xml"  # backslashes doubled below for the script's quotes
"$wine" "$exe" -p "$plugin" -s "$scripts" hull.json -c "Tessary -t 0 -f \"${long_target//\\/\\\\}\"" \
    </dev/null || { echo "export to a 250-character path failed with exit $?"; status=1; }
if ! cmp "$long_dir/mesh.xml" linux.xml || [[ $(ls -A "$long_dir") != mesh.xml ]]; then
    echo "250-character path: not replaced by the Linux build's bytes, or not alone:"
    ls -A "$long_dir"
    status=1
fi
rm -r "$long_dir"

# Failed exports: exit 1, one error that shows the path as given and says why. These runs find
# the plug-in from the program's own location.
expect_failure() {
    local what=$1 line=$2 pattern=$3 code=0
    "$wine" "$exe" hull.json -c "$line" </dev/null >failed.out 2>failed.err || code=$?
    # Text-mode standard error ends its lines with CR LF.
    if [[ $code -ne 1 ]] ||
        ! tr -d '\r' <failed.err | grep -Eq "^// Error: Tessary: could not write $pattern\$"; then
        echo "$what: exit $code (expected 1), standard error, then standard output:"
        cat failed.err failed.out
        status=1
    fi
    rm -f failed.out
}
expect_failure "export into a missing folder" 'Tessary -t 0 -f "missing\Ωmega.xml"' \
    '"missing\\Ωmega\.xml": .+'
expect_failure "a colon that is not a drive's" 'Tessary -f "ab:c.mrf"' \
    '"ab:c\.mrf": a colon is allowed only after a drive letter \(C:\)'
expect_failure "a stream after a drive's path" 'Tessary -f "C:\\out.mrf:stream"' \
    '"C:\\out\.mrf:stream": a colon is allowed only after a drive letter \(C:\)'
expect_failure "CON without a console" 'Tessary -f CON' '"CON": the console is not available'

if [[ -e "$WINEPREFIX/drive_c/out.mrf" || -e "$WINEPREFIX/drive_c/out.mrf:stream" ]]; then
    echo "a refused name was created on C:"
    status=1
fi

# Nothing but what was asked for: no temporary file left behind, here or on C:.
leftovers=$(find . "$WINEPREFIX/drive_c" -maxdepth 2 -name '*.tmp-*' 2>/dev/null || true)
expected="failed.err hull.json linux.mrf linux.xml sp dir win.mrf win.xml"
here=$(ls -A | sort | tr '\n' ' ')
if [[ -n "$leftovers" || "$here" != "$expected " ]]; then
    echo "temporary files: ${leftovers:-none}; the working folder holds: $here"
    status=1
fi

# Reading under names outside any ANSI code page, in a folder of its own: a scene, a plug-in
# given with -p, a script folder given with -s and a script sourced from it, and then the
# program itself in such a folder, finding its plug-in beside it. Each export must equal the Linux
# build's, and a missing scene under such a name must be reported under exactly that name.
mkdir "$work/names"
cd "$work/names"
mkdir -p "日本/scripts Ω" "日本/Ωbuild"
cp "$work/run/hull.json" "日本/Ωmega scene.json"
cp "$plugin" "日本/Tessary.mll"
printf 'global proc omegaScript()\n{\n}\n' >"日本/scripts Ω/Ωmega.mel"
cp "$scripts/TessaryWin.mel" "日本/scripts Ω/"
cp -r "$win_dir/bin" "$win_dir/plugins" "日本/Ωbuild/"
"$wine" "$exe" -p "日本/Tessary.mll" -s "日本/scripts Ω" "日本/Ωmega scene.json" \
    -c 'source "Ωmega.mel"' -c 'Tessary -t 1 -f "日本/given.mrf"' </dev/null ||
    { echo "non-ASCII scene, plug-in and script folder: exit $?"; status=1; }
"$wine" "日本/Ωbuild/bin/tessary-batch.exe" "日本/Ωmega scene.json" \
    -c 'Tessary -t 0 -f 日本/found.xml' </dev/null ||
    { echo "program in a non-ASCII folder, finding its plug-in: exit $?"; status=1; }
for pair in "日本/given.mrf:$work/run/linux.mrf" "日本/found.xml:$work/run/linux.xml"; do
    if ! cmp "${pair%%:*}" "${pair#*:}"; then
        echo "non-ASCII reading: ${pair%%:*} is missing or differs from the Linux build"
        status=1
    fi
done
missing="日本/Ωmissing scene.json"
code=0
"$wine" "$exe" -p "日本/Tessary.mll" "$missing" -c Tessary </dev/null 2>missing.err || code=$?
expected_error="tessary-batch: cannot read scene \"$missing\": No such file or directory"
if [[ $code -ne 2 ]] || [[ $(tr -d '\r' <missing.err) != "$expected_error" ]]; then
    echo "missing non-ASCII scene: exit $code (expected 2), messages:"
    cat missing.err
    status=1
fi
[[ $status -eq 0 ]] && echo "wine: read a scene, a plug-in, a script and its own location under" \
    "non-ASCII names"
cd "$work/run"

[[ $status -eq 0 ]] && echo "wine: Tessary.mll wrote XML, binary, C:\\Output.mrf, non-ASCII names" \
    "and a 250-character path identical to the Linux build, and reported the failed exports"
exit $status
