#!/usr/bin/env bash
# Builds the page into web/dist (or $1): the library compiled to WebAssembly
# with its glue, the page and its workers, and three.js and fflate from
# node_modules (run `npm ci` in web/ first). Needs emscripten (emcc).
set -euo pipefail
web=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$web")
out=${1:-$web/dist}
# Debian's emscripten needs its node modules on the path.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
[ -d "$web/node_modules/three" ] || { echo "web/node_modules is missing: run 'npm ci' in web/"; exit 1; }

# The pass and the numbers, and the tool's messages: the library without its
# files, which the page does not need (the worker is the source and the sink).
# Of the systems' sides, the POSIX one.
sources=(files/messages.cpp)
for source in "$root"/src/pass/*.cpp "$root"/src/numbers/*.cpp; do
    [[ $source == *_windows.cpp ]] || sources+=("${source#"$root/src/"}")
done
mkdir -p "$out/vendor"
mkdir -p "$out/obj/include"
# The version header, as CMake writes it from the project's version.
version=$(sed -n 's/^project(smd-reflect VERSION \([0-9]*\)\.\([0-9]*\)\.\([0-9]*\).*/\1 \2 \3/p' "$root/CMakeLists.txt")
read -r major minor patch <<<"$version"
sed -e "s/@PROJECT_VERSION_MAJOR@/$major/" -e "s/@PROJECT_VERSION_MINOR@/$minor/" -e "s/@PROJECT_VERSION_PATCH@/$patch/" \
    -e "s/@PROJECT_VERSION@/$major.$minor.$patch/" "$root/cmake/smd_reflect_version.h.in" >"$out/obj/include/smd_reflect_version.h"
# The library's warnings are the native build's to judge; the glue's are ours.
flags=(-std=c++20 -O3 -I"$root/include" -I"$out/obj/include" -I"$root/src" -include "$web/src/charconv_compat.h")
objects=() jobs=()
for source in "${sources[@]}"; do
    objects+=("$out/obj/${source//\//_}.o")
    emcc "${flags[@]}" -c "$root/src/$source" -o "${objects[-1]}" & jobs+=($!)
done
objects+=("$out/obj/glue.o")
emcc "${flags[@]}" -Wall -Wextra -Wpedantic -Werror -c "$web/src/glue.cpp" -o "${objects[-1]}" & jobs+=($!)
for job in "${jobs[@]}"; do wait "$job"; done
emcc -O3 "${objects[@]}" -o "$out/smd_reflect.js" \
    -sMODULARIZE=1 -sEXPORT_NAME=createSmdReflect -sENVIRONMENT=worker \
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=16MB -sFILESYSTEM=0 \
    -sEXPORTED_FUNCTIONS=_malloc,_free,_web_reflect,_web_triangles,_web_copied_lines,_web_bone_lines,_web_vertex_animation_lines,_web_message,_web_preview,_web_preview_triangles,_web_preview_count,_web_preview_stride \
    -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8
rm -rf "$out/obj"

cp "$web"/page/* "$out/"
cp "$web/node_modules/three/build/three.module.js" "$web/node_modules/three/build/three.core.js" \
   "$web/node_modules/three/examples/jsm/controls/OrbitControls.js" \
   "$web/node_modules/fflate/esm/browser.js" "$out/vendor/"
mv "$out/vendor/browser.js" "$out/vendor/fflate.js"
echo "built the page in $out"
