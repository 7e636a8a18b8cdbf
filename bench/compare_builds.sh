#!/usr/bin/env bash
# Times two source trees of smd-reflect against each other, the older one
# built with the newer one's benchmarks (bench/ uses only the public
# header, so the same benchmark source builds against either library).
#
#   [SMD_COMPARE_DIR=FOLDER] [SMD_COMPARE_BENCH=BENCH_FOLDER] [SMD_COMPARE_MODEL=SKINNED_MODEL] \
#       [SMD_COMPARE_PIN=CPUS] bench/compare_builds.sh OLD_TREE NEW_TREE [RUNS]
#
# Both trees are copied into FOLDER (default ${TMPDIR:-/tmp}/smd-reflect-compare,
# as old/src and new/src, without their .git, build* folders and bench/data),
# the old copy's bench/ replaced by the new tree's (both copies' by
# BENCH_FOLDER when set: benchmarks newer than either tree), and built there
# afresh in Release (old/build, new/build): the trees themselves are only
# read. Then
# RUNS times (default 9), old then new: the four mirror_block benchmarks
# (about half a second each) and smd_same_skeleton_bench (three rounds) on
# the skinned model of bench/run.sh (generated once into FOLDER, or
# SMD_COMPARE_MODEL). Printed per benchmark: the median time of each build,
# the median of the runs' ratios new/old, and their lowest and highest.
# SMD_COMPARE_PIN runs both on those CPUs (taskset -c); by default nothing
# is pinned. Linux only.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 OLD_TREE NEW_TREE [RUNS]" >&2
    exit 2
fi
old_tree=$(cd "$1" && pwd)
new_tree=$(cd "$2" && pwd)
runs=${3:-9}
work=${SMD_COMPARE_DIR:-${TMPDIR:-/tmp}/smd-reflect-compare}
mkdir -p "$work"
pin=()
[ -z "${SMD_COMPARE_PIN:-}" ] || pin=(taskset -c "$SMD_COMPARE_PIN")

# The files as they are now, edits not yet committed among them.
copy_files() {
    local from=$1 to=$2
    shift 2
    rm -rf "$to"
    mkdir -p "$to"
    tar -C "$from" "$@" -cf - . | tar -C "$to" -xf -
}
copy_files "$old_tree" "$work/old/src" --exclude=./.git --exclude='./build*' --exclude=./bench/data
copy_files "$new_tree" "$work/new/src" --exclude=./.git --exclude='./build*' --exclude=./bench/data
bench_source=$(cd "${SMD_COMPARE_BENCH:-$new_tree/bench}" && pwd)
for side in old new; do
    copy_files "$bench_source" "$work/$side/src/bench" --exclude=./data
done
for side in old new; do
    rm -rf "$work/$side/build"
    cmake -S "$work/$side/src" -B "$work/$side/build" -DCMAKE_BUILD_TYPE=Release -DSMD_REFLECT_BENCH=ON \
        -DSMD_REFLECT_TESTS=OFF >/dev/null
    cmake --build "$work/$side/build" -j8 --target smd_micro_bench smd_same_skeleton_bench smd_bench_models >/dev/null
done

model=${SMD_COMPARE_MODEL:-$work/skinned.smd}
[ -n "${SMD_COMPARE_MODEL:-}" ] || [ -f "$model" ] || "$work/new/build/bench/smd_bench_models" "$work" skinned

describe() {
    local commit
    commit=$(git -C "$1" rev-parse --short HEAD 2>/dev/null) || commit="no git"
    echo "$1 (HEAD $commit, and any edits not committed)"
}
echo "old: $(describe "$old_tree")"
echo "new: $(describe "$new_tree")"
echo "benchmarks of both: $bench_source"
echo "model: $model; $runs runs, old then new; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# One run of a build: lines "BENCHMARK<TAB>SECONDS".
run_once() {
    local bench=$work/$1/build/bench
    "${pin[@]}" "$bench/smd_micro_bench" --benchmark_repetitions=1 --benchmark_min_time=0.5 --benchmark_format=csv \
        --benchmark_filter='^(mirror_block|mirror_block_keep_digits|mirror_block_skeleton|mirror_block_same_skeleton)$' \
        2>/dev/null |
        awk -F, '$1 ~ /^"mirror_block/ {
                     gsub(/"/, "", $1)
                     if ($9 == "true" || $3 == "") { print "benchmark " $1 " failed" > "/dev/stderr"; exit 1 }
                     scale = $5 == "ns" ? 1e-9 : $5 == "us" ? 1e-6 : $5 == "ms" ? 1e-3 : 1
                     printf "%s\t%.9g\n", $1, $3 * scale
                     ++rows
                 }
                 END { if (rows != 4) { print "the mirror_block benchmarks are not all there" > "/dev/stderr"; exit 1 } }'
    "${pin[@]}" "$bench/smd_same_skeleton_bench" "$model" 3 |
        awk -F' [|] ' '$4 ~ / ms$/ {
                           input = $1 ~ /animation/ ? "animation" : "skinned model"
                           threads = $2 == "1 thread" ? "1 thread" : "all CPUs"
                           sub(/ ms$/, "", $4)
                           printf "%s, %s, %s\t%.9g\n", input, threads, $3, $4 / 1000
                           ++rows
                       }
                       END { if (rows != 10) { print "the same-skeleton benchmark printed other rows" > "/dev/stderr"; exit 1 } }'
}

times=$work/times.txt
: >"$times"
for run in $(seq "$runs"); do
    for side in old new; do
        run_once $side | awk -v side=$side -v run="$run" -F'\t' '{ print side "\t" run "\t" $1 "\t" $2 }' >>"$times"
    done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

# Per benchmark, in the order of the first run: the medians and the ratios.
awk -F'\t' '
    function shown(seconds) {
        return seconds < 1e-3 ? sprintf("%.1f us", 1e6 * seconds) : sprintf("%.1f ms", 1e3 * seconds)
    }
    function median(list, n,    i, j, t, sorted) {
        for (i = 1; i <= n; ++i) sorted[i] = list[i]
        for (i = 2; i <= n; ++i)
            for (j = i; j > 1 && sorted[j - 1] > sorted[j]; --j) { t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t }
        return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
    }
    !($3 in seen) { seen[$3] = 1; order[++count] = $3 }
    { t[$1, $3, $2] = $4; runs[$2] = 1 }
    END {
        printf "| %-40s | %12s | %12s | %7s | %13s |\n", "benchmark", "old (median)", "new (median)", "new/old", "ratios"
        printf "| %-40s | %12s | %12s | %7s | %13s |\n", "---", "---", "---", "---", "---"
        for (b = 1; b <= count; ++b) {
            name = order[b]; n = 0
            for (r in runs)
                if (("old", name, r) in t && ("new", name, r) in t) {
                    ++n
                    o[n] = t["old", name, r]; w[n] = t["new", name, r]; q[n] = w[n] / o[n]
                    if (n == 1 || q[n] < low) low = q[n]
                    if (n == 1 || q[n] > high) high = q[n]
                }
            if (n == 0) continue
            printf "| %-40s | %12s | %12s | %6.3fx | %.3f-%.3fx |\n", name, shown(median(o, n)), shown(median(w, n)),
                   median(q, n), low, high
        }
    }' "$times"
