#!/usr/bin/env bash
# Includes run one way: each folder below may include only the headers named for it, so a change
# that reaches up a layer, sideways into another room, or lets the plug-in see more than the host
# API, fails here. A quoted include is always written from the top of the tree ("host/MObject.h"),
# never relative to the file, so that no spelling slips past these rules.
# Usage: layers-check.sh SOURCE_DIR
set -euo pipefail
cd "$1"

values='host/(HostExport|MString|MStatus|MFn|MGeometry)\.h'
api='host/M[A-Za-z]+\.h'
# folder (files directly in it) | what its files may include
rules=(
    "platform|platform/[^/]+"
    # The read-back library builds and installs apart: its public header, and its own sources.
    "meshreader/include/tessary|tessary/MeshReader\.h"
    "meshreader/src|tessary/MeshReader\.h|ReaderInternal\.h"
    "host/scene|$values|host/scene/[^/]+|platform/[^/]+"
    "host/state|$values|host/scene/[^/]+|host/state/[^/]+|platform/[^/]+"
    "host|host/(M[A-Za-z]+|Handles|StatusReport|HostExport)\.h|host/scene/[^/]+|host/state/[^/]+|platform/[^/]+"
    "host/app|host/[^/]+\.h|host/(scene|state|app)/[^/]+|platform/[^/]+"
    "info|info/[^/]+|tessary/MeshReader\.h|platform/[^/]+"
    "scenefiles|scenefiles/[^/]+|host/.+|platform/[^/]+"
    "extract|extract/[^/]+|$api|platform/[^/]+"
    "writers|writers/[^/]+|extract/[^/]+|$api|platform/[^/]+"
    "batch|batch/[^/]+|host/.+|scenefiles/[^/]+|extract/MeshSelection\.h|writers/OutputFile\.h|platform/[^/]+"
    "command|command/[^/]+|extract/[^/]+|writers/[^/]+|$api|platform/[^/]+"
    "plugin|plugin/[^/]+|command/[^/]+|$api"
)

status=0
check() {  # check FILE ALLOWED
    local file=$1 allowed=$2 line target
    while IFS= read -r line; do
        target=${line#*\"}
        target=${target%%\"*}
        if [[ ! $target =~ ^($allowed)$ ]]; then
            echo "$file includes $target"
            status=1
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
}

# Every source file of these rooms falls under a rule, so that a new folder is not left unchecked.
while IFS= read -r file; do
    folder=${file%/*}
    allowed=
    for rule in "${rules[@]}"; do
        if [[ ${rule%%|*} == "$folder" ]]; then
            allowed=${rule#*|}
        fi
    done
    if [[ -z $allowed ]]; then
        echo "$file is in $folder, which has no rule here"
        status=1
        continue
    fi
    check "$file" "$allowed"
done < <(find platform meshreader host info scenefiles extract writers batch command plugin \
    -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

# The value types need nothing of a scene or of the host's state.
for file in host/HostExport.h host/MString.h host/MStatus.h host/MFn.h host/MGeometry.h \
    host/MGeometry.cpp; do
    check "$file" "$values|platform/[^/]+"
done

# Elsewhere (tests, benchmarks, fuzzers) a quoted include starts at a top folder of the tree, at
# the test kit (support/), or names a header beside the file; never a climb out of its folder.
tops=$(find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' ! -name 'build*' -printf '%f\n' |
    paste -sd '|')
while IFS= read -r file; do
    check "$file" "($tops|support)/.+|tessary/MeshReader\.h|[A-Za-z][A-Za-z0-9_]*\.h"
done < <(find tests bench fuzz -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
exit $status
