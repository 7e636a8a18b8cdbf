#!/usr/bin/env bash
# The tool's peak memory stays under its bound whatever the input: output
# that grows nine times the input, vertex lines of the longest text, lines
# longer than a chunk, and an ordinary large model.
#   memory_test.sh SMD_REFLECT PEAK_RSS LIMIT_KIB   (LIMIT_KIB 0 skips: sanitized builds)
set -u
tool=$(realpath "$1")
peak_rss=$(realpath "$2")
limit_kib=$3
if [ "$(uname -s)" != Linux ]; then
    echo "SKIP: peak memory is measured on Linux only"
    exit 77
fi
if [ "$limit_kib" -eq 0 ]; then
    echo "SKIP: peak memory is not measured in a sanitized build"
    exit 77
fi

source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"

# repeat FILE COUNT: FILE written COUNT times after itself.
repeat() {
    for _ in $(seq "$2"); do cat "$1"; done
}

check() {
    local name=$1 input=$2 peak
    if ! peak=$("$peak_rss" "$tool" "$input" out.smd 2>/dev/null); then
        echo "FAIL: $name: the tool failed"
        failures=$((failures + 1))
    elif [ "$peak" -gt "$limit_kib" ]; then
        echo "FAIL: $name: peak memory ${peak} KiB, over ${limit_kib} KiB"
        failures=$((failures + 1))
    else
        echo "ok: $name: peak memory ${peak} KiB ($(stat -c %s "$input") bytes in, $(stat -c %s out.smd) out)"
    fi
    rm -f "$input" out.smd
}

# Triangles whose vertices print with 39 integer digits, each after an
# empty line: the output is about nine times the input.
big='0 1e38 1e38 1e38 1e38 1e38 1e38 1e38 1e38'
yes "$big"$'\n'"$big"$'\n'"$big"$'\n' | head -n 66000 >expanding.smd
check "expanding triangles" expanding.smd
worst='0-3e38-3e38-3e38-3e38-3e38-3e38-3e38-3e38'
yes "$worst"$'\n'"$worst"$'\n'"$worst"$'\n' | head -c 8388608 >worst.smd
check "the widest vertex from the shortest line" worst.smd

# Vertex lines of the longest text (kept bone links fill it), in triangles,
# in runs and with CRLF: the longest context and the longest triangle.
links=$(head -c 65518 /dev/zero | tr '\0' 7)
printf '0 1 2 3 4 5 6 7 8 %s\n0 1 2 3 4 5 6 7 8 %s\r\n0 1 2 3 4 5 6 7 8 %s\n\n' "$links" "$links" "$links" >piece.smd
repeat piece.smd 100 >longest.smd
check "vertex lines of the longest text" longest.smd

# Lines longer than a vertex line but shorter than two chunks, and lines
# far longer than any chunk.
printf '%s\n0 1 2 3 4 5 6 7 8\n' "$(head -c 100000 /dev/zero | tr '\0' x)" >piece.smd
printf '%s\n0 1 2 3 4 5 6 7 8\n' "$(head -c 250000 /dev/zero | tr '\0' ' ')" >>piece.smd
repeat piece.smd 100 >long.smd
head -c 33554432 /dev/zero | tr '\0' 8 >>long.smd
check "long lines" long.smd

# An ordinary model: materials and triangles of six-decimal vertex lines.
vertex='0 0.163313 0.268688 0.540615 0.321888 0.000550 -0.946777 0.000000 1.000000 1 0 1.000000'
yes "skin.bmp"$'\n'"$vertex"$'\n'"$vertex"$'\n'"$vertex" | head -c 67108864 >model.smd
check "an ordinary model" model.smd

finish "memory"
