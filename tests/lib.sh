# What the shell tests share, sourced by each before its checks: a scratch
# folder `$work`, made the current folder and removed at exit (with the
# small file system some tests mount at $work/tiny undone); `fail` counts
# a failed check; `run ARGS` runs the tool under test (`$tool`, behind
# `${runner[@]}` where set: Wine) keeping its status in `$status` and its
# output in stdout.txt and stderr.txt; `finish WHAT` ends the test.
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
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures $1 check(s) failed"
        exit 1
    fi
    echo "all $1 checks passed"
}
