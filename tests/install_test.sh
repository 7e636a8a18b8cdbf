#!/usr/bin/env bash
# Installs a built tree into a fresh prefix, checks what lands there, and
# builds and runs a small project that finds the package and links the
# library.
# install_test.sh BUILD_DIR VERSION CXX_COMPILER [EXTRA_FLAGS]
set -u
build=$(realpath "$1")
version=$2
compiler=$3
flags=${4:-}  # what the consumer needs to link a sanitized library
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

prefix=$work/prefix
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
cat >"$work/consumer/main.cpp" <<'CPP'
#include <cstdio>
#include <string>

#include <smd_reflect.h>

int main()
{
    const std::string model = "wood\n0 1 0 0 0 0 1 0 0\n0 2 0 0 0 0 1 0 0\n0 3 0 0 0 0 1 0 0\n";
    std::string mirrored;
    smd_report_t report;
    if (reflect_buffer(model.data(), model.size(), &mirrored, {}, &report) != 0 || report.triangles != 1)
        return 1;
    std::fputs(mirrored.c_str(), stdout);
    return 0;
}
CPP
if cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
        >"$work/consumer.log" 2>&1 &&
    cmake --build "$work/consumer/build" >>"$work/consumer.log" 2>&1; then
    # The tool installed beside it must agree with the library it linked.
    printf 'wood\n0 1 0 0 0 0 1 0 0\n0 2 0 0 0 0 1 0 0\n0 3 0 0 0 0 1 0 0\n' >"$work/model.smd"
    "$prefix/bin/smd-reflect" "$work/model.smd" "$work/tool.smd"
    "$work/consumer/build/consumer" >"$work/consumer.smd" || fail "the consumer failed"
    cmp -s "$work/consumer.smd" "$work/tool.smd" || fail "the consumer's mirror differs from the tool's"
    grep -q -- "-1.0000" "$work/consumer.smd" || fail "the consumer mirrored nothing"
else
    cat "$work/consumer.log"
    fail "the consumer project did not configure or build against the installed package"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures install check(s) failed"
    exit 1
fi
echo "all install checks passed"
