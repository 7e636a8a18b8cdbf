#!/usr/bin/env bash
# Builds the tool and the benchmarks in Release, writes the inputs (about
# 1.7 GB, once) and prints the table of whole-process timings, then the
# micro-benchmarks of the classifier and the writer.
#   bench/run.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
data="$root/bench/data"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSMD_REFLECT_BENCH=ON -DSMD_REFLECT_TESTS=OFF >/dev/null
cmake --build "$build" -j >/dev/null
[ -f "$data/small/1999.smd" ] || "$build/bench/smd_bench_models" "$data"
"$build/bench/smd_bench_harness" "$data" "$build/smd-reflect" "$build/bench/smd_stdio_baseline" "${1:-7}"
echo
"$build/bench/smd_micro_bench" --benchmark_filter='classify|write_vertex|mirror_block|reference_sscanf'
