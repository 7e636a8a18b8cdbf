#!/usr/bin/env bash
# Installs a built tree into a fresh prefix, checks what lands there, and
# builds and runs a small project that finds the package and links the
# library.
# install_test.sh BUILD_DIR VERSION CXX_COMPILER [EXTRA_FLAGS]
set -u
build=$(realpath "$1")
source=$(cd "$(dirname "$0")/../.." && pwd)
version=$2
compiler=$3
flags=${4:-}  # what the consumer needs to link a sanitized library
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"

prefix=$work/prefix
# The build's own install manifest (of a real install) is put back at the end.
[ -f "$build/install_manifest.txt" ] && cp "$build/install_manifest.txt" "$work/manifest.kept"
restore_manifest() {
    if [ -f "$work/manifest.kept" ]; then cp "$work/manifest.kept" "$build/install_manifest.txt"; else rm -f "$build/install_manifest.txt"; fi
}
trap 'restore_manifest; rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; }

[ -x "$prefix/bin/smd-reflect" ] || fail "the tool is not installed"
[ "$("$prefix/bin/smd-reflect" --version)" == "smd-reflect $version" ] || fail "installed tool: --version is not $version"
[ -f "$prefix/include/smd_reflect.h" ] || fail "the header is not installed"
header_version=$(printf '#include <smd_reflect.h>\nSMD_REFLECT_VERSION_MAJOR.SMD_REFLECT_VERSION_MINOR.SMD_REFLECT_VERSION_PATCH\n' |
    "$compiler" -E -P -x c++ -std=c++20 -I"$prefix/include" - 2>/dev/null | tail -1 | tr -d ' ')
[ "$header_version" == "$version" ] || fail "the installed header says version '$header_version', not $version"
[ -n "$(find "$prefix" -name libsmd_reflect.a)" ] || fail "the library is not installed"

page=$prefix/share/man/man1/smd-reflect.1
if [ ! -f "$page" ]; then
    fail "the man page is not installed"
else
    grep -q "^\.TH SMD-REFLECT 1 .*\"smd-reflect $version\"" "$page" || fail "the man page does not say version $version"
    if command -v man >/dev/null; then
        rendered=$(MANWIDTH=80 man -l "$page" 2>"$work/man.err")
        [ -s "$work/man.err" ] && fail "man -l: $(cat "$work/man.err")"
        for option in --axis --keep-digits --skeleton --output-dir --verbose --help --version "EXIT STATUS" EXAMPLES; do
            grep -q -- "$option" <<<"$rendered" || fail "the man page does not mention $option"
        done
    else
        echo "SKIP: man is not installed: the page is not rendered"
    fi
    if command -v groff >/dev/null; then
        warnings=$(LC_ALL=C groff -man -Tutf8 -ww -z "$page" 2>&1)
        [ -z "$warnings" ] || fail "groff warns: $warnings"
    fi
fi

mkdir -p "$work/consumer"
cat >"$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES CXX)
find_package(smd_reflect CONFIG REQUIRED)
add_executable(consumer main.cpp)
target_link_libraries(consumer PRIVATE smd_reflect::smd_reflect)
CMAKE
# The README's library example, built as its reader would build it; the
# README shows the file from its first #include on.
cp "$source/examples/library_example.cpp" "$work/consumer/main.cpp"
shown=$(awk '/^```cpp$/ {on = 1; next} on && /^```$/ {exit} on {print}' "$source/README.md")
[ "$shown" == "$(sed -n '/^#include/,$p' "$source/examples/library_example.cpp")" ] ||
    fail "the README's library example differs from examples/library_example.cpp"
if cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
        >"$work/consumer.log" 2>&1 &&
    cmake --build "$work/consumer/build" >>"$work/consumer.log" 2>&1; then
    # The tool installed beside it must agree with the library it linked.
    printf 'wood\n0 1 1 0 0 1 0 0 0\n0 2 2 0 0 1 0 0 0\n0 3 3 0 0 1 0 0 0\n' >"$work/model.smd"
    "$prefix/bin/smd-reflect" --axis y "$work/model.smd" "$work/tool.smd"
    [ "$("$work/consumer/build/consumer" "$work/model.smd" "$work/consumer.smd")" == "1 triangles mirrored" ] ||
        fail "the consumer failed"
    cmp -s "$work/consumer.smd" "$work/tool.smd" || fail "the consumer's mirror differs from the tool's"
    grep -q -- "-1.0000" "$work/consumer.smd" || fail "the consumer mirrored nothing"
else
    cat "$work/consumer.log"
    fail "the consumer project did not configure or build against the installed package"
fi

# Uninstall removes every file the install put in place, and the project's
# own folders; what was there before stays.
cp "$prefix/share/man/man1/smd-reflect.1" "$work/installed_page" 2>/dev/null
mkdir -p "$prefix/bin/keep" && echo mine >"$prefix/bin/keep/file"
# (The uninstall target's own command, run here rather than through the
# build system, which other tests may be using at the same time.)
if cmake -DMANIFEST="$build/install_manifest.txt" -P "$source/cmake/uninstall.cmake" >"$work/uninstall.log" 2>&1; then
    left=$(cd "$prefix" && find . -type f ! -path ./bin/keep/file)
    [ -z "$left" ] || fail "uninstall left: $left"
    [ ! -e "$prefix/lib/cmake/smd_reflect" ] && [ ! -e "$prefix/share/doc/smd-reflect" ] ||
        fail "uninstall left the project's folders"
    [ -f "$prefix/bin/keep/file" ] || fail "uninstall removed what it had not installed"
else
    cat "$work/uninstall.log"
    fail "the uninstall target failed"
fi

# The .deb: its control data, its files, and the man page compressed in it
# (only there: the install above keeps it plain).
if command -v dpkg-deb >/dev/null && command -v cpack >/dev/null; then
    if (cd "$build" && cpack -G DEB -B "$work/deb") >"$work/cpack.log" 2>&1; then
        deb=$(ls "$work"/deb/*.deb)
        info=$(dpkg-deb -I "$deb")
        grep -q "^ Package: smd-reflect$" <<<"$info" && grep -q "^ Version: $version$" <<<"$info" ||
            fail "the .deb's control data: $info"
        contents=$(dpkg-deb -c "$deb")
        for file in ./usr/bin/smd-reflect ./usr/include/smd_reflect.h ./usr/share/man/man1/smd-reflect.1.gz \
                    ./usr/share/doc/smd-reflect/README.md; do
            grep -q " $file$" <<<"$contents" || fail "the .deb lacks $file"
        done
        ! grep -q "man1/smd-reflect.1$" <<<"$contents" || fail "the .deb holds an uncompressed man page"
        dpkg-deb -x "$deb" "$work/unpacked"
        zcat "$work/unpacked/usr/share/man/man1/smd-reflect.1.gz" | cmp -s - "$work/installed_page" ||
            fail "the .deb's man page is not the installed page"
    else
        cat "$work/cpack.log"
        fail "cpack -G DEB failed"
    fi
else
    echo "SKIP: the .deb: dpkg-deb or cpack is missing (apt-get install dpkg-dev cmake to check it)"
fi

finish "install"
