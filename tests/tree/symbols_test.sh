#!/usr/bin/env bash
# Every external symbol of the static library is the public API (a function
# the header declares) or inside namespace smd_internal, so that a user's
# program cannot collide with the library's internals. Weak instances of
# header-only code (the C++ runtime's templates and exception tables,
# clang's terminate helper, fast_float's functions) are aside: every copy of them is the same.
#   symbols_test.sh SOURCE_DIR LIBRARY
set -u
source_dir=$1
library=$2
command -v nm >/dev/null || { echo "SKIP: no nm (install binutils)"; exit 77; }

public=$(sed -n 's/^[A-Za-z_][A-Za-z0-9_: <>*&]* [*&]*\([a-z_][a-z0-9_]*\)(.*/\1/p' "$source_dir/include/smd_reflect.h" | sort -u)
[ -n "$public" ] || { echo "FAIL: no function found in the header"; exit 1; }

failures=0
returning_header_only='^[a-z_][a-z0-9_ ]* (std|fast_float)::'
while IFS= read -r line; do
    line=${line#"$library:"}
    member=${line%%:*}
    rest=${line#*:}
    # ADDRESS KIND NAME; an undefined symbol has no address.
    read -r _ kind name <<<"$rest"
    [[ $kind =~ [A-Z] && $kind != U ]] || continue
    [[ $name == smd_internal::* ]] && continue
    [[ $name == __odr_asan._ZN12smd_internal* ]] && continue  # AddressSanitizer's mark of an internal variable
    [[ $name =~ ^smd_[a-z0-9_]+_t:: ]] && continue  # a member of a public type
    if [[ $kind == [WVu] ]]; then
        # The name up to its arguments, return type and all ("void std::...",
        # "typeinfo for std::...", "bool fast_float::...").
        head=" ${name%%(*}"
        [[ $head =~ [[:space:]](std|__gnu_cxx|fast_float):: || $head == " DW.ref."* ||
            $head == " __clang_call_terminate" ]] && continue
    fi
    function=${name%%(*}
    grep -qx -- "$function" <<<"$public" && continue
    echo "FAIL: $member: '$name' is external but neither public nor in smd_internal"
    failures=$((failures + 1))
done < <(nm -C -A --defined-only "$library" 2>/dev/null)
[ "$failures" -eq 0 ] || { echo "$failures symbol(s) out of place"; exit 1; }
echo "every external symbol is public or in smd_internal"
