# What the shell tests share, sourced by each before its checks: a scratch
# folder `$work`, made the current folder and removed at exit (with the
# small file system some tests mount at $work/tiny undone); `fail` counts
# a failed check; `run ARGS` runs the tool under test (`$tool`, behind
# `${runner[@]}` where set: Wine) keeping its status in `$status` and its
# output in stdout.txt and stderr.txt; `expect_status` and `expect_stdout`
# check what it gave; `finish WHAT` ends the test.
work=$(mktemp -d)
remove_work() {
    umount "$work/tiny" 2>/dev/null
    chmod -R u+w "$work" 2>/dev/null
    rm -rf "$work"
}
trap remove_work EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "${runner+set}" ] || runner=()
run() {
    "${runner[@]}" "$tool" "$@" >stdout.txt 2>stderr.txt
    status=$?
}
expect_status() { [ "$status" -eq "$1" ] || fail "$2: status $status, wanted $1 ($(cat stderr.txt))"; }
expect_stdout() { [ "$(cat stdout.txt)" == "$1" ] || fail "$2: stdout was '$(cat stdout.txt)', wanted '$1'"; }
# model.smd given again as the output under each name in "$@", and then as
# the input through symlink.smd: each refused, the input left as original.smd.
expect_same_file_refused() {
    for other in "$@"; do
        run model.smd "$other"
        expect_status 1 "same file as $other"
        expect_stdout 'error mirroring "model.smd"' "same file as $other"
        cmp -s model.smd original.smd || fail "same file as $other: input changed"
    done
    run symlink.smd model.smd
    expect_status 1 "same file through the input's link"
    cmp -s model.smd original.smd || fail "same file through the input's link: input changed"
}
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures $1 check(s) failed"
        exit 1
    fi
    echo "all $1 checks passed"
}
