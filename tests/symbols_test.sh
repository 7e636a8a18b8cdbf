#!/usr/bin/env bash
# Every external symbol of the static library is the public API (a function
# the header declares) or inside namespace smd_internal, so that a user's
# program cannot collide with the library's internals. The C++ runtime's
# own (template instances, exception tables) are aside.
#   symbols_test.sh SOURCE_DIR LIBRARY
set -u
source_dir=$1
library=$2
# The number files move into the namespace with their rework: until then
# their objects are aside too. Empty this once they have.
not_yet_internal=(numbers)
command -v nm >/dev/null || { echo "SKIP: no nm (install binutils)"; exit 77; }

public=$(sed -n 's/^[A-Za-z_][A-Za-z0-9_: <>*&]* [*&]*\([a-z_][a-z0-9_]*\)(.*/\1/p' "$source_dir/include/smd_reflect.h" | sort -u)
[ -n "$public" ] || { echo "FAIL: no function found in the header"; exit 1; }
aside=" "
for folder in "${not_yet_internal[@]}"; do
    for file in "$source_dir/src/$folder"/*.cpp; do aside+="$(basename "$file").o "; done
done

failures=0
while IFS= read -r line; do
    line=${line#"$library:"}
    member=${line%%:*}
    rest=${line#*:}
    # ADDRESS KIND NAME; an undefined symbol has no address.
    read -r _ kind name <<<"$rest"
    [[ $kind =~ [A-Z] && $kind != U ]] || continue
    [[ $aside == *" $member "* ]] && continue
    [[ $name == smd_internal::* ]] && continue
    [[ $name =~ ^smd_[a-z0-9_]+_t:: ]] && continue  # a member of a public type
    if [[ $kind == [WVu] ]]; then
        stripped=${name#void }
        stripped=${stripped#typeinfo for }
        stripped=${stripped#typeinfo name for }
        stripped=${stripped#vtable for }
        [[ $stripped == std::* || $stripped == __gnu_cxx::* || $stripped == DW.ref.* ]] && continue
    fi
    function=${name%%(*}
    grep -qx -- "$function" <<<"$public" && continue
    echo "FAIL: $member: '$name' is external but neither public nor in smd_internal"
    failures=$((failures + 1))
done < <(nm -C -A --defined-only "$library" 2>/dev/null)
[ "$failures" -eq 0 ] || { echo "$failures symbol(s) out of place"; exit 1; }
echo "every external symbol is public or in smd_internal"
