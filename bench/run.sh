#!/usr/bin/env bash
# Builds the tool and the benchmarks in Release, writes the inputs (about
# 0.6 GB, once) and prints, from one interleaved run, the tool against cat
# on all CPUs, on eight, four, two and one, on 2,000 small models a process
# each, its peak memory, then the micro-benchmarks of the classifier, the
# writer and the pass on one chunk. Linux only.
#   [SMD_BENCH_BEFORE=EARLIER_TOOL] [SMD_BENCH_BEFORE_PASS=EARLIER_PASS_BENCH] bench/run.sh [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
data="$root/bench/data"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSMD_REFLECT_BENCH=ON -DSMD_REFLECT_TESTS=OFF >/dev/null
cmake --build "$build" -j >/dev/null
[ -f "$data/small/1999.smd" ] && [ -f "$data/expanding.smd" ] || "$build/bench/smd_bench_models" "$data"
# The shared Wuson model repeated to about 100 MB (generated into /tmp,
# never kept in the repository): the large model against cat, and the
# single-thread pass in memory below.
wuson="$root/../shared/models/WusonSMD.smd"
repeated="${TMPDIR:-/tmp}/smd-reflect-wuson-100mb.smd"
if [ -f "$wuson" ]; then
    [ -f "$repeated" ] || for _ in $(seq 110); do cat "$wuson"; done >"$repeated"
else
    repeated=""
fi
# SMD_BENCH_BEFORE: an earlier build of the tool, timed in the same rounds.
"$build/bench/smd_bench_harness" "$data" "$build/smd-reflect" "$build/bench/smd_stdio_baseline" "${1:-11}" \
    "$repeated" ${SMD_BENCH_BEFORE:+"$SMD_BENCH_BEFORE"}
echo
"$build/bench/smd_micro_bench" --benchmark_filter='classify|write_vertex|mirror_block|reference_sscanf'
echo
"$build/bench/smd_same_skeleton_bench" "$data/skinned.smd" "${1:-11}"
echo
# The single-thread pass in memory per number kernel: on the repeated
# Wuson model and on the skinned model.
[ -z "$repeated" ] || "$build/bench/smd_pass_bench" "$repeated" 9
# SMD_BENCH_BEFORE_PASS: an earlier build's smd_pass_bench, run in turn with
# this one, a round each, so both builds' medians come from the same rounds.
if [ -n "$repeated" ] && [ -n "${SMD_BENCH_BEFORE_PASS:-}" ]; then
    echo
    echo "build    kernel     option           MB/s   (median of 9 rounds, the two builds in turn, one thread)"
    for _ in $(seq 9); do
        "$build/bench/smd_pass_bench" "$repeated" 1 | awk 'NR > 1 { print "now", $1, $2, $3 }'
        "$SMD_BENCH_BEFORE_PASS" "$repeated" 1 | awk 'NR > 1 { print "before", $1, $2, $3 }'
    done | sort -k1,1r -k2,2 -k3,3 -k4,4n |
        awk '{ key = $1 " " $2 " " $3 }
             key != last { if (n) print_median(); last = key; n = 0 }
             { rate[++n] = $4 }
             END { print_median() }
             function print_median() { split(last, k, " "); printf "%-8s %-10s %-16s %5d\n", k[1], k[2], k[3], rate[int((n + 1) / 2)] }'
fi
"$build/bench/smd_pass_bench" "$data/skinned.smd" 9
