#!/bin/sh
# Installs the reader alone into a scratch prefix and builds a small program against it twice:
# through its CMake package and through its pkg-config file; both must read a mesh file.
#   consumer-check.sh CMAKE BUILD_DIR SOURCE_DIR SCRATCH CXX
set -eu
cmake=$1 build=$2 source=$3 scratch=$4 cxx=$5
prefix=$scratch/prefix
rm -rf "$scratch"
mkdir -p "$scratch"
"$cmake" --install "$build" --prefix "$prefix" --component reader >/dev/null

sample=$source/tests/data/meshfiles/worked-example.mrf
expect="3 1 valid"

"$cmake" -S "$source/tests/install/consumer" -B "$scratch/cmake-build" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
"$cmake" --build "$scratch/cmake-build" >/dev/null
got=$("$scratch/cmake-build/mesh-counts" "$sample")
[ "$got" = "$expect" ] || { echo "CMake package consumer printed '$got', not '$expect'"; exit 1; }

pc=$(find "$prefix" -name tessary-reader.pc)
[ -n "$pc" ] || { echo "no tessary-reader.pc installed"; exit 1; }
flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs tessary-reader)
# shellcheck disable=SC2086
"$cxx" -std=c++17 "$source/tests/install/consumer/main.cpp" $flags -o "$scratch/pc-consumer"
libdir=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --variable=libdir tessary-reader)
got=$(LD_LIBRARY_PATH=$libdir "$scratch/pc-consumer" "$sample")
[ "$got" = "$expect" ] || { echo "pkg-config consumer printed '$got', not '$expect'"; exit 1; }
echo "installed reader: CMake package and pkg-config consumers read $expect"
