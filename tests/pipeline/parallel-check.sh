#!/bin/sh
# Runs the README's GNU parallel example as written, over a folder of the example scenes, and
# checks that it gives each scene the file and the depfile that a run of its own gives.
#   parallel-check.sh BIN_DIR SOURCE_DIR SCRATCH
set -eu
bin=$1 source=$2 scratch=$3
command -v parallel >/dev/null ||
    "$source/tests/skip.sh" "the README's parallel example needs GNU parallel (scripts/install-deps)"
rm -rf "$scratch"
mkdir -p "$scratch/models" "$scratch/alone"
cd "$scratch"
for file in examples/hull.json examples/crate.obj examples/crate.mtl examples/pipeline/panel.gltf \
    examples/pipeline/panel.bin; do
    cp "$source/$file" models/
done
cp models/hull.json "models/hull #2.json"

# The indented block after the README's marker line, without its indent.
awk '/parallel-check.sh runs the lines/ { found = 1; next }
     found && /^    / { sub(/^    /, ""); print; started = 1; next }
     found && started { exit }' "$source/README.md" >example.sh
grep -q '^parallel ' example.sh || { echo "no parallel example in the README"; exit 1; }
PATH=$bin:$PATH sh -eu example.sh >log 2>&1 || { cat log; echo "the example failed"; exit 1; }

for scene in models/*.gltf models/*.obj models/*.json; do
    name=$(basename "${scene%.*}")
    "$bin/tessary-batch" -q "$scene" -c "Tessary -f \"alone/$name.mrf\"" --depfile "alone/$name.d"
    cmp "out/$name.mrf" "alone/$name.mrf" || { echo "out/$name.mrf differs"; exit 1; }
    sed 's|alone/|out/|' "alone/$name.d" | cmp - "out/$name.d" || { echo "out/$name.d differs"; exit 1; }
done
grep -q '^out/panel.mrf: models/panel.gltf models/panel.bin$' out/panel.d ||
    { cat out/panel.d; echo "out/panel.d does not name the buffer"; exit 1; }
echo "the README's parallel example exports every scene as a run of its own does"
