#!/usr/bin/env bash
# The source tree's layers: src/cli > src/files > src/pass > src/numbers.
# A file may include its own layer's headers, those of the layers below
# and the public header; an include that runs back up a layer, or names no
# layer, fails.
#   layers_test.sh SOURCE_DIR
set -u
src=$1/src
rank() {
    case $1 in
    numbers) echo 0 ;; pass) echo 1 ;; files) echo 2 ;; cli) echo 3 ;; *) echo -1 ;;
    esac
}
failures=0
for file in "$src"/*/*; do
    layer=$(basename "$(dirname "$file")")
    own=$(rank "$layer")
    [ "$own" -ge 0 ] || { echo "FAIL: $file is in no layer"; failures=$((failures + 1)); continue; }
    while IFS= read -r included; do
        [ "$included" == smd_reflect.h ] || [ "$included" == smd_reflect_version.h ] && continue
        target=$(rank "${included%%/*}")
        if [ "$included" == "${included#*/}" ] || [ "$target" -lt 0 ]; then
            echo "FAIL: ${file#"$src"/} includes \"$included\", which names no layer (write it relative to src/)"
            failures=$((failures + 1))
        elif [ "$target" -gt "$own" ]; then
            echo "FAIL: ${file#"$src"/} includes \"$included\", a layer above its own"
            failures=$((failures + 1))
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done
[ "$failures" -eq 0 ] || { echo "$failures include(s) out of place"; exit 1; }
echo "every include stays in its layer or goes down"
