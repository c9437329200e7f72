#!/usr/bin/env bash
# Converts mesh files with tessary-info --to, to .glb and .gltf, and runs the Khronos glTF
# validator over the results, with what they name read from disk as a viewer would: the shared
# mesh files that convert, one beside its texture image, and the bundled examples as
# tessary-batch exports them (their images are missing, so left out).
#   gltf-check.sh TESSARY_INFO TESSARY_BATCH SOURCE_DIR SCRATCH
# Exits 77 (skipped) when node or the validator (npm ci in viewer/) is missing, unless
# TESSARY_VIEWER_REQUIRED=1 turns that into a failure.
set -euo pipefail
info=$1 batch=$2 source=$3 scratch=$4
modules=$source/viewer/node_modules

skip() {
    if [[ ${TESSARY_VIEWER_REQUIRED:-0} == 1 ]]; then
        echo "FAILED: $*" >&2
        exit 1
    fi
    echo "SKIPPED: $*"
    # ctest prints these after its run (cmake/SkipNotes.cmake).
    [[ -z ${TESSARY_SKIP_NOTES:-} ]] || echo "$*" >"$TESSARY_SKIP_NOTES/$$"
    exit 77
}
command -v node >/dev/null || skip "the glTF check needs node (scripts/install-deps --viewer)"
[[ -f $modules/gltf-validator/package.json ]] ||
    skip "the glTF check needs the npm package gltf-validator (make viewer runs npm ci in viewer/)"

rm -rf "$scratch"
mkdir -p "$scratch/in" "$scratch/out"
inputs=()
for f in worked-example.xml worked-example.mrf quads.xml quads.mrf no-faces.xml empty.xml \
         real-forms.xml real-forms.mrf; do
    inputs+=("$source/tests/data/meshfiles/$f")
done
# An image beside the mesh, which the glb embeds and the .gltf names.
inputs+=("$source/tests/data/textured/crate.xml")
for scene in hull.json ship.json crate.obj; do
    name=${scene%.*}
    "$batch" "$source/examples/$scene" -c "Tessary -t 0 -f $scratch/in/$name.xml" \
        -c "Tessary -t 1 -f $scratch/in/$name.mrf"
    inputs+=("$scratch/in/$name.xml" "$scratch/in/$name.mrf")
done

outputs=()
for input in "${inputs[@]}"; do
    base=$(basename "$input")
    # The folder's name too, so that two inputs of one name (the shipped crate and the demo's)
    # do not write one output.
    folder=$(basename "$(dirname "$input")")
    for ext in glb gltf; do
        out=$scratch/out/$folder-${base%.*}-${base##*.}.$ext
        "$info" --to "$out" "$input" >/dev/null 2>&1 ||
            { echo "tessary-info --to $out $input failed"; exit 1; }
        outputs+=("$out")
    done
done
# The shipped crate's image must be in its glb, not only valid without it.
grep -aq '"images"' "$scratch/out/textured-crate-xml.glb" ||
    { echo "textured-crate-xml.glb holds no image"; exit 1; }
node "$source/tests/info/validate-gltf.mjs" "$modules" "${outputs[@]}"
