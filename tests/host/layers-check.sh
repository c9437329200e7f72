#!/usr/bin/env bash
# Includes run one way: each folder below may include only the host headers named for it, so a
# change that reaches up a layer, or lets the plug-in see more than the host API, fails here.
# Usage: layers-check.sh SOURCE_DIR
set -euo pipefail
cd "$1"

values='host/(HostExport|MString|MStatus|MFn|MGeometry)\.h'
# folder (files directly in it) | the host headers its files may include
rules=(
    "host/scene|$values|host/scene/[^/]+"
    "host/state|$values|host/scene/[^/]+|host/state/[^/]+"
    "host|host/(M[A-Za-z]+|Handles|StatusReport|HostExport)\.h|host/scene/[^/]+|host/state/[^/]+"
    "command|host/M[A-Za-z]+\.h"
    "extract|host/M[A-Za-z]+\.h"
    "writers|host/M[A-Za-z]+\.h"
    "plugin|host/M[A-Za-z]+\.h"
)

status=0
check() {  # check FILE ALLOWED
    local file=$1 allowed=$2 line target
    while IFS= read -r line; do
        target=${line#*\"}
        target=${target%%\"*}
        if [[ $target == host/* && ! $target =~ ^($allowed)$ ]]; then
            echo "$file includes $target"
            status=1
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
}

for rule in "${rules[@]}"; do
    folder=${rule%%|*}
    allowed=${rule#*|}
    for file in "$folder"/*.h "$folder"/*.cpp; do
        [[ -e $file ]] || continue
        check "$file" "$allowed"
    done
done
# The value types need nothing of a scene or of the host's state.
for file in host/HostExport.h host/MString.h host/MStatus.h host/MFn.h host/MGeometry.h \
    host/MGeometry.cpp; do
    check "$file" "$values"
done
exit $status
