#!/bin/sh
# The example asset build as a game's build runs it: Tessary installed (the reader's and the batch
# program's components, each on its own) into a scratch prefix, the example project built there
# with each generator, then one input changed at a time. Every export runs on the first build,
# none on a build with nothing changed, and only the export that read a changed file after it:
# the glTF's buffer and the OBJ's material file are known only through the depfile.
#   pipeline-check.sh CMAKE BUILD_DIR SOURCE_DIR SCRATCH
set -eu
cmake=$1 build=$2 source=$3 scratch=$4
rm -rf "$scratch"
# Blanks in every path: the depfile's escapes are read by make and Ninja themselves.
top="$scratch/with blanks"
prefix="$top/pre fix"
mkdir -p "$top"
"$cmake" --install "$build" --prefix "$prefix" --component reader >/dev/null
"$cmake" --install "$build" --prefix "$prefix" --component batch >/dev/null

fail() { echo "$generator: $*"; exit 1; }

# The exports a build ran, one name a line, sorted.
exports() { sed -n 's/.*Exporting \(.*\)$/\1/p' "$1" | sort | tr '\n' ' ' | sed 's/ $//'; }

check() {
    "$cmake" --build "$tree" -j2 >"$top/log" 2>&1 || { cat "$top/log"; fail "the build failed"; }
    got=$(exports "$top/log")
    [ "$got" = "$1" ] || { cat "$top/log"; fail "$2: exported '$got', not '$1'"; }
}

for generator in Ninja "Unix Makefiles"; do
    if [ "$generator" = Ninja ] && ! command -v ninja >/dev/null; then
        "$source/tests/skip.sh" "the pipeline example needs ninja (scripts/install-deps)"
    fi
    examples="$top/ex amples"
    rm -rf "$examples"
    cp -R "$source/examples" "$examples"
    # Older than anything the builds write, so that each change below is newer than the outputs.
    find "$examples" -exec touch -d "2001-01-01" {} +
    tree="$top/assets $generator"
    "$cmake" -S "$examples/pipeline" -B "$tree" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
        >"$top/log" 2>&1 || { cat "$top/log"; fail "cannot configure the example"; }

    check "crate.mrf hull.mrf meshes/panel.xml sail.xml" "the first build"
    check "" "a build with nothing changed"
    for output in hull.mrf sail.xml crate.mrf meshes/panel.xml; do
        [ -s "$tree/$output" ] || fail "$output is missing"
    done
    # OBJECTS reach the command: the sail, not the mesh the export takes by itself.
    "$prefix/bin/tessary-batch" -q "$examples/ship.json" -c "Tessary -t 0 -f \"$top/sail.xml\" sail"
    cmp -s "$top/sail.xml" "$tree/sail.xml" && grep -q sailShape "$tree/sail.xml" ||
        fail "sail.xml is not the export of the sail alone"
    "$prefix/bin/tessary-batch" --version >/dev/null && "$build/bin/tessary-info" "$tree/meshes/panel.xml" >/dev/null ||
        fail "meshes/panel.xml does not validate"

    # Another point: the buffer's first float, the first point's x, becomes -2.
    before=$(cksum <"$tree/meshes/panel.xml")
    printf '\000\000\000\300' | dd of="$examples/pipeline/panel.bin" conv=notrunc status=none
    check "meshes/panel.xml" "after the buffer changed"
    [ "$(cksum <"$tree/meshes/panel.xml")" != "$before" ] || fail "panel.xml did not change"
    touch "$examples/crate.mtl"
    check "crate.mrf" "after the material file changed"
    touch "$examples/hull.json"
    check "hull.mrf" "after the scene changed"
    check "" "a build with nothing changed at the end"
done
echo "the example asset build exports each asset once, and again only when a file it read changed"
