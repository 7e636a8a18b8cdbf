#!/usr/bin/env bash
# Builds the page into web/dist (or $1): the library compiled to WebAssembly
# with its glue, the page and its workers, and three.js and fflate from
# node_modules (run `npm ci` in web/ first); then the same page in one
# file, smd-reflect.html, bundled by esbuild. Needs emscripten (emcc) and
# fast_float (libfast-float-dev).
set -euo pipefail
web=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$web")
out=${1:-$web/dist}
# Debian's emscripten needs its node modules on the path.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
[ -d "$web/node_modules/three" ] || { echo "web/node_modules is missing: run 'npm ci' in web/"; exit 1; }

mkdir -p "$out/vendor"
# The library, built from the project's own CMake list with emscripten (the
# page links only what it calls: the pass, the messages and the options),
# then the glue, which includes the table of options from src/ (and the
# model layer, whose folder the page's files are: folder.cpp).
# The library's warnings are the native builds' to judge (-w); the glue's
# are errors here.
library=${SMD_REFLECT_WEB_BUILD:-$root/build-web}
# fast_float is the build machine's (emscripten's CMake looks in its own
# sysroot alone).
fast_float=${SMD_FAST_FLOAT_INCLUDE_DIR:-}
for folder in /usr/include /usr/local/include; do
    [ -n "$fast_float" ] || [ ! -f "$folder/fast_float/fast_float.h" ] || fast_float=$folder
done
[ -n "$fast_float" ] || { echo "fast_float not found: apt-get install libfast-float-dev"; exit 1; }
emcmake cmake -S "$root" -B "$library" -DCMAKE_BUILD_TYPE=Release -DSMD_REFLECT_TESTS=OFF \
    -DSMD_FAST_FLOAT_INCLUDE_DIR="$fast_float" -DCMAKE_CXX_FLAGS=-w >/dev/null
cmake --build "$library" -j --target smd_reflect >/dev/null
# The preview's poses: their own file and exports.
pose_exports=_web_frames,_web_pose_bones,_web_pose_mesh,_web_pose_animation,_web_pose_moved,_web_pose_rest,_web_pose_frame,_web_pose_sweep,_web_pose_positions,_web_pose_normals,_web_pose_corners,_web_pose_bone_worlds,_web_pose_distances,_web_pose_reflected,_web_pose_deviations,_web_pose_deviation_count,_web_pose_json,_web_pose_script
em++ -std=c++20 -O3 -Wall -Wextra -Wpedantic -Werror -I"$root/include" -I"$library/include" -I"$root/src" \
    "$web/src/glue.cpp" "$web/src/pose.cpp" "$web/src/folder.cpp" "$library/libsmd_reflect.a" \
    -o "$out/smd_reflect.js" \
    -sMODULARIZE=1 -sEXPORT_NAME=createSmdReflect -sENVIRONMENT=worker \
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=16MB -sFILESYSTEM=0 \
    -sEXPORTED_FUNCTIONS=_malloc,_free,_web_options,_web_set_options,_web_read_bones,_web_check_bones,_web_reflect,_web_mirror_model,_web_model,_web_plane,_web_message,_web_triangles,_web_changed,_web_preview,_web_preview_triangles,_web_preview_count,_web_preview_light,$pose_exports \
    -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8

cp "$web"/page/* "$out/"
cp "$web/node_modules/three/build/three.module.js" "$web/node_modules/three/build/three.core.js" \
   "$web/node_modules/three/examples/jsm/controls/OrbitControls.js" \
   "$web/node_modules/fflate/esm/browser.js" "$out/vendor/"
mv "$out/vendor/browser.js" "$out/vendor/fflate.js"
# The same page in one file, for opening from a file: smd-reflect.html.
node "$web/bundle.mjs" "$out"
echo "built the page in $out"
