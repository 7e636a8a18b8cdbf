#!/usr/bin/env bash
# The source tree's layers, as src/README.md orders them ("Layers: a > b >
# ...") and each folder's README says on its "May include:" line (the
# folders named there in backquotes, each with what lies below it). Every
# folder under src/, at any depth, has a README with that line, naming
# only folders of its own layer or of layers below it; every include of a
# file is the public header, a header of its own folder, or one of a folder
# its README names, written relative to src/.
#   layers_test.sh SOURCE_DIR
set -u
src=$1/src
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

read -r -a order < <(sed -n 's/^Layers: *//p' "$src/README.md" | tr -d '>' )
[ ${#order[@]} -gt 0 ] || { echo "FAIL: src/README.md states no 'Layers:' order"; exit 1; }
rank() {
    local k
    for k in "${!order[@]}"; do
        [ "${order[$k]}" == "$1" ] && { echo "$k"; return; }
    done
    echo -1
}

# The folders named on a README's "May include:" line (which may run on to
# the next lines, up to a blank one), without their final '/'.
may_include() {
    awk '/^May include:/ {on = 1} on && /^$/ {exit} on {print}' "$1" | grep -o '`[^`]*/`' | tr -d '`' | sed 's:/$::'
}

declare -A allowed
while IFS= read -r folder; do
    folder=${folder#"$src"/}
    readme=$src/$folder/README.md
    if [ ! -f "$readme" ] || ! grep -q '^May include:' "$readme"; then
        fail "src/$folder has no README.md with a 'May include:' line"
        continue
    fi
    top=${folder%%/*}
    own=$(rank "$top")
    [ "$own" -ge 0 ] || fail "src/$folder is in none of the layers of src/README.md (${order[*]})"
    allowed[$folder]=$(may_include "$readme" | tr '\n' ' ')
    for named in ${allowed[$folder]}; do
        [ -d "$src/$named" ] || fail "src/$folder/README.md names \`$named/\`, which is no folder"
        target=$(rank "${named%%/*}")
        if [ "${named%%/*}" != "$top" ] && { [ "$target" -lt 0 ] || [ "$target" -le "$own" ]; }; then
            fail "src/$folder/README.md names \`$named/\`, which is not below it in the order (${order[*]})"
        fi
    done
done < <(find "$src" -mindepth 1 -type d | sort)

while IFS= read -r file; do
    folder=$(dirname "${file#"$src"/}")
    while IFS= read -r included; do
        case $included in smd_reflect.h | smd_reflect_version.h) continue ;; esac
        from=$(dirname "$included")
        if [ "$from" == . ] || [ ! -f "$src/$included" ]; then
            fail "${file#"$src"/} includes \"$included\", which is no header under src/ (write it relative to src/)"
            continue
        fi
        [ "$from" == "$folder" ] && continue
        ok=0
        for named in ${allowed[$folder]:-}; do
            case $from/ in "$named"/*) ok=1 ;; esac
        done
        [ "$ok" -eq 1 ] || fail "${file#"$src"/} includes \"$included\": src/$folder/README.md does not let it include from $from/"
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

[ "$failures" -eq 0 ] || { echo "$failures layer rule(s) broken"; exit 1; }
echo "every folder has its README's rule, and every include keeps to it"
