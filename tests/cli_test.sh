#!/usr/bin/env bash
# End-to-end tests of the smd-reflect command: arguments, messages, exit
# statuses, and what is (and is not) created, truncated or left alone.
set -u
tool=$(realpath "$1")
shim=$(realpath "$2")
peak_rss=$(realpath "$3")
limit_kib=${4:-8192}  # peak memory allowed; 0 skips the check (sanitized builds)
work=$(mktemp -d)
trap 'umount "$work/tiny" 2>/dev/null; chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# run NAME ARGS...: runs the tool, keeping stdout, stderr and the status.
run() {
    "$tool" "$@" >stdout.txt 2>stderr.txt
    status=$?
}

expect_status() { [ "$status" -eq "$1" ] || fail "$2: status $status, wanted $1"; }
expect_stdout() { [ "$(cat stdout.txt)" == "$1" ] || fail "$2: stdout was '$(cat stdout.txt)', wanted '$1'"; }
expect_quiet_stderr() { [ ! -s stderr.txt ] || fail "$1: wrote to stderr: $(cat stderr.txt)"; }

printf 'version 1\ntriangles\nwood\n0 1 0 0 0 0 1 0 0\n0 2 0 0 0 0 1 0 0\n0 3 0 0 0 0 1 0 0\nend\n' >model.smd
cat >want.smd <<'MODEL'
version 1
triangles
wood
  0 -1.0000 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 0.0000
  0 -3.0000 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 0.0000
  0 -2.0000 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 0.0000
end
MODEL
cp model.smd original.smd

# Wrong argument counts: the usage line naming the program as invoked, 255.
for args in "" "model.smd" "model.smd out.smd extra" "a b c d"; do
    # shellcheck disable=SC2086
    run $args
    expect_status 255 "args '$args'"
    expect_stdout "usage: $tool <inputfile.smd> <outputfile.smd>" "args '$args'"
    expect_quiet_stderr "args '$args'"
    [ ! -e out.smd ] && [ ! -e extra ] || fail "args '$args' created a file"
done
(cd / && exec -a mirror "$tool" >"$work/stdout.txt" 2>/dev/null)
status=$?
expect_status 255 "argv[0] as invoked"
expect_stdout "usage: mirror <inputfile.smd> <outputfile.smd>" "argv[0] as invoked"

# --skeleton as the first of three arguments mirrors the whole model; with
# two arguments it is a path like any other.
printf 'skeleton\ntime 0\n0 1 2 3 4 5 6\nend\n' >animation.smd
run --skeleton animation.smd animation_mirror.smd
expect_status 0 "--skeleton"
expect_quiet_stderr "--skeleton"
[ "$(cat animation_mirror.smd)" == "$(printf 'skeleton\ntime 0\n0 -1 2 3 4 -5 -6\nend')" ] || fail "--skeleton: output differs"
run --skeleton animation.smd
expect_status 1 "--skeleton with two arguments"
expect_stdout 'error mirroring "--skeleton"' "--skeleton with two arguments"
for args in "--skeleton" "--skeleton a b c" "--bones animation.smd out.smd" "animation.smd --skeleton out.smd"; do
    # shellcheck disable=SC2086
    run $args
    expect_status 255 "args '$args'"
    expect_stdout "usage: $tool <inputfile.smd> <outputfile.smd>" "args '$args'"
done
[ ! -e out.smd ] || fail "a usage error created a file"
run --skeleton animation.smd animation.smd
expect_status 1 "--skeleton onto its own input"
[ "$(cat animation.smd)" == "$(printf 'skeleton\ntime 0\n0 1 2 3 4 5 6\nend')" ] || fail "--skeleton: input changed"

# Success prints nothing and writes the mirror.
run model.smd out.smd
expect_status 0 "success"
expect_stdout "" "success"
expect_quiet_stderr "success"
cmp -s out.smd want.smd || fail "success: output differs"

# An existing, longer output is truncated.
head -c 5000 /dev/zero >long.smd
run model.smd long.smd
expect_status 0 "truncate"
cmp -s long.smd want.smd || fail "truncate: output not replaced"

# A missing input: the message, status 1, no output created.
run missing.smd new.smd
expect_status 1 "missing input"
expect_stdout 'error mirroring "missing.smd"' "missing input"
[ ! -e new.smd ] || fail "missing input: output created"

# An output that cannot be created: the message names the input.
run model.smd no/such/dir/out.smd
expect_status 1 "uncreatable output"
expect_stdout 'error mirroring "model.smd"' "uncreatable output"

# A folder as input fails and creates nothing; as output it fails too.
mkdir folder
run folder new.smd
expect_status 1 "folder input"
expect_stdout 'error mirroring "folder"' "folder input"
[ ! -e new.smd ] || fail "folder input: output created"
run model.smd folder
expect_status 1 "folder output"

# A full device: the failed write is reported.
if [ -w /dev/full ]; then
    run model.smd /dev/full
    expect_status 1 "/dev/full"
    expect_stdout 'error mirroring "model.smd"' "/dev/full"
else
    echo "SKIP: /dev/full is not writable here"
fi

# The same file as input and output is refused and the input kept, whether
# named by the same path, through a symbolic link or a hard link.
ln -s model.smd symlink.smd
ln model.smd hardlink.smd
for other in model.smd ./model.smd symlink.smd hardlink.smd "$work/model.smd"; do
    run model.smd "$other"
    expect_status 1 "same file as $other"
    expect_stdout 'error mirroring "model.smd"' "same file as $other"
    cmp -s model.smd original.smd || fail "same file as $other: input changed"
done
run symlink.smd model.smd
expect_status 1 "same file through the input's link"
cmp -s model.smd original.smd || fail "same file through the input's link: input changed"

# Standard output and pipes still work as the output.
"$tool" model.smd /dev/stdout | cat >piped.smd
status=${PIPESTATUS[0]}
expect_status 0 "/dev/stdout into a pipe"
cmp -s piped.smd want.smd || fail "/dev/stdout into a pipe: output differs"
"$tool" model.smd /dev/stdout >redirected.smd
status=$?
expect_status 0 "/dev/stdout to a file"
cmp -s redirected.smd want.smd || fail "/dev/stdout to a file: output differs"

# An unreadable input (skipped as root, who reads everything).
cp model.smd locked.smd
chmod 000 locked.smd
if [ ! -r locked.smd ]; then
    run locked.smd new.smd
    expect_status 1 "unreadable input"
    [ ! -e new.smd ] || fail "unreadable input: output created"
fi

# Faults in the middle of a run, injected under the tool's own reads, writes
# and closes: each gives the message and status 1, never success.
for i in $(seq 400); do cat model.smd; done >large.smd
for fault in read:0 read:1 read:5000 write:0 write:1 write:5000 close; do
    rm -f faulty.smd
    SMD_FAULT=$fault LD_PRELOAD=$shim ASAN_OPTIONS=verify_asan_link_order=0 "$tool" large.smd faulty.smd \
        >stdout.txt 2>stderr.txt
    status=$?
    expect_status 1 "fault $fault"
    expect_stdout 'error mirroring "large.smd"' "fault $fault"
done
SMD_FAULT=write:100000000 LD_PRELOAD=$shim ASAN_OPTIONS=verify_asan_link_order=0 "$tool" large.smd faulty.smd
status=$?
expect_status 0 "a fault that never comes"

# A full file system part-way through the output.
mkdir tiny
if mount -t tmpfs -o size=16k tmpfs tiny 2>/dev/null; then
    run large.smd tiny/out.smd
    expect_status 1 "full file system"
    expect_stdout 'error mirroring "large.smd"' "full file system"
    umount tiny
else
    echo "SKIP: full file system: cannot mount a small tmpfs here (needs root and the right to mount)"
fi

# Memory stays bounded whatever the input: many vertex lines, no line end
# at all, NUL bytes, random bytes (64 MiB each).
if [ "$limit_kib" -gt 0 ]; then
    vertex='3 1.500000 -2.250000 3.000000 0.000000 0.000000 1.000000 0.500000 0.500000 1 3 1.000000'
    yes "$vertex" | head -c 67108864 >hostile0.smd
    head -c 67108864 /dev/zero | tr '\0' '7' >hostile1.smd
    head -c 67108864 /dev/zero >hostile2.smd
    head -c 67108864 /dev/urandom >hostile3.smd
    for part in 0 1 2 3; do
        peak=$("$peak_rss" "$tool" hostile$part.smd hostile.out)
        [ "$peak" -lt "$limit_kib" ] || fail "hostile input $part: peak memory ${peak} KiB, over ${limit_kib} KiB"
        rm -f hostile$part.smd hostile.out
    done
else
    echo "SKIP: memory bounds: not measured in a sanitized build"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures command-line check(s) failed"
    exit 1
fi
echo "all command-line checks passed"
