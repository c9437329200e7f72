#!/usr/bin/env bash
# Builds this build's Debian package, unpacks it into a scratch root (dpkg -x) and runs the demo's
# export and tessary-info from there, with no option naming the plug-in or the scripts: the
# installed batch program must find its installed plug-in and script relative to itself. What the
# installed programs write and print must equal what the build tree's write and print.
#   package-check.sh CPACK BUILD_DIR SOURCE_DIR SCRATCH CXX
set -euo pipefail
cpack=$1 build=$2 source=$3 scratch=$4 cxx=$5
for tool in dpkg-deb dpkg-shlibdeps file readelf pkg-config; do
    command -v "$tool" >/dev/null ||
        exec "$source/tests/skip.sh" "the package check needs $tool (scripts/install-deps)"
done
fail() {
    echo "FAILED: $*"
    exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch/root" "$scratch/installed" "$scratch/built"
"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack"; }
debs=("$scratch"/package/*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "cpack made ${#debs[@]} packages"
deb=${debs[0]}
dpkg-deb -x "$deb" "$scratch/root"
usr=$scratch/root/usr

# What the package must hold.
for file in bin/tessary-batch bin/tessary-info include/tessary/MeshReader.h \
            share/tessary/scripts/TessaryWin.mel share/doc/tessary/copyright; do
    [[ -f $usr/$file ]] || fail "the package has no usr/$file"
done
for name in Tessary.so libTessaryHost.so libtessary-reader.so TessaryConfig.cmake \
            tessary-reader.pc; do
    [[ -n $(find "$usr" -name "$name") ]] || fail "the package has no $name"
done
[[ $(dpkg-deb -f "$deb" Package) == tessary ]] || fail "the package is not named tessary"
dpkg-deb -f "$deb" Depends | grep -q libassimp || fail "the package does not depend on Assimp"

# Nothing in it may lead back to this build: every run path is relative to the file.
while IFS= read -r elf; do
    if readelf -d "$elf" | grep -E 'R(UN)?PATH' | grep -vq '\[\$ORIGIN'; then
        fail "$elf has a run path that is not relative: $(readelf -d "$elf" | grep -E 'R(UN)?PATH')"
    fi
done < <(find "$usr" -type f \( -name '*.so*' -o -path '*/bin/*' \))

# The demo's export, once with the installed programs and once with the built ones.
run() {
    local bin=$1 out=$2
    for scene in hull.json ship.json crate.obj; do
        name=${scene%.*}
        "$bin/tessary-batch" "$source/examples/$scene" -c "Tessary -t 0 -f $out/$name.xml" \
            -c "Tessary -t 1 -f $out/$name.mrf" 2>>"$out/messages" ||
            { cat "$out/messages"; fail "$bin/tessary-batch $scene"; }
    done
    (cd "$out" && "$bin/tessary-info" hull.xml hull.mrf ship.xml ship.mrf crate.xml crate.mrf \
        >info.txt) || { cat "$out/info.txt"; fail "$bin/tessary-info"; }
}
run "$usr/bin" "$scratch/installed"
run "$build/bin" "$scratch/built"
for file in hull.xml hull.mrf ship.xml ship.mrf crate.xml crate.mrf messages info.txt; do
    cmp "$scratch/installed/$file" "$scratch/built/$file" ||
        { diff "$scratch/installed/$file" "$scratch/built/$file" || true; fail "$file differs"; }
done

# The reader library as a program of another project finds it in the unpacked tree.
pc=$(dirname "$(find "$usr" -name tessary-reader.pc)")
flags=$(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs tessary-reader)
libdir=$(PKG_CONFIG_PATH=$pc pkg-config --variable=libdir tessary-reader)
# shellcheck disable=SC2086
"$cxx" -std=c++17 "$source/tests/install/consumer/main.cpp" $flags -o "$scratch/consumer"
got=$(LD_LIBRARY_PATH=$libdir "$scratch/consumer" "$scratch/installed/hull.mrf")
[[ $got == "3 1 valid" ]] || fail "the reader from the package read '$got', not '3 1 valid'"
echo "$(basename "$deb"): unpacked, the demo's export and tessary-info give what the build gives"
