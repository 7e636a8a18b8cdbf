#!/usr/bin/env bash
# End-to-end tests of how smd-reflect writes its output: replaced whole or
# left exactly as it was, written in place where a replacement would go
# unseen, and never fed back into the input.
#   output_test.sh TOOL FAULT_SHIM INODE_SHIM EXAMPLES_DIR [PRELOADABLE]
# PRELOADABLE: the same tool linked so that a shim can be preloaded into it
# (the tool itself may be linked statically); TOOL when not given.
set -u
tool=$(realpath "$1")
fault_shim=$(realpath "$2")
inode_shim=$(realpath "$3")
examples=$(realpath "$4")
preloadable=$(realpath "${5:-$1}")
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
chmod 755 "$work"
# Which build runs, and so which threads (a test build's version says).
echo "testing $("$tool" --version) on $(nproc) usable CPUs"

# Runs the tool with a preloaded shim.
preload() {
    local shim=$1
    shift
    LD_PRELOAD=$shim ASAN_OPTIONS=verify_asan_link_order=0 "$preloadable" "$@" >/dev/null 2>&1
}

# Fails when a temporary file was left in folder $1.
expect_no_stray() {
    local stray
    stray=$(find "$1" -maxdepth 1 -name '.*.smd-reflect-*' -print -quit)
    [ -z "$stray" ] || { fail "$2: left $stray"; rm -f "$1"/.*.smd-reflect-*; }
}

inode() { stat -c %i "$1"; }

cp "$examples/cube.smd" model.smd
"$tool" model.smd want.smd || fail "the example does not mirror"
printf 'last week'\''s mirror\n' >old.smd

# A fault at every byte of the input's reads and the output's writes, in
# the close and in the rename: status 1, the old output byte for byte, no
# temporary file. An output that was absent stays absent.
input_size=$(wc -c <model.smd)
output_size=$(wc -c <want.smd)
faults=$( (seq 0 "$input_size" | sed 's/^/read:/'; seq 0 $((output_size - 1)) | sed 's/^/write:/'; echo close; echo rename) )
# Runs every LANES-th fault from the LANE-th in folder lane$LANE, printing
# those that did not fail cleanly. Builtins only around the tool's run:
# thousands of runs.
fault_lane() {
    local lane=$1 lanes=$2 index=0 old got status stray
    mkdir "lane$lane" && cd "lane$lane" || return
    cp ../model.smd ../old.smd . && cp old.smd out.smd
    shopt -s nullglob dotglob
    IFS= read -r -d '' old <old.smd
    for fault in $faults; do
        index=$((index + 1))
        [ $((index % lanes)) -eq "$lane" ] || continue
        SMD_FAULT=$fault preload "$fault_shim" model.smd out.smd
        status=$?
        IFS= read -r -d '' got <out.smd
        stray=(.*.smd-reflect-*)
        if [ $status -ne 1 ] || [ "$got" != "$old" ] || [ ${#stray[@]} -ne 0 ]; then
            echo "$fault (status $status${stray:+, left $stray})"
            rm -f "${stray[@]}"
            cp old.smd out.smd
        fi
    done
}
for lane in 0 1 2 3; do fault_lane $lane 4 >"wrong$lane.txt" & done
wait
mapfile -t wrong < <(cat wrong[0-3].txt)
[ ${#wrong[@]} -eq 0 ] || fail "${#wrong[@]} fault(s) did not fail cleanly, first: ${wrong[*]:0:5}"
for fault in read:0 "read:$input_size" write:0 "write:$((output_size / 2))" close rename; do
    rm -f absent.smd
    SMD_FAULT=$fault preload "$fault_shim" model.smd absent.smd
    status=$?
    [ $status -eq 1 ] || fail "fault $fault, no old output: status $status"
    [ ! -e absent.smd ] || fail "fault $fault, no old output: an output was left"
    expect_no_stray . "fault $fault, no old output"
done
cp old.smd out.smd
SMD_FAULT="write:$output_size" preload "$fault_shim" model.smd out.smd
status=$?
[ $status -eq 0 ] && cmp -s out.smd want.smd || fail "a fault that never comes: status $status or the output differs"

# The same on an input of many chunks, where reads run ahead and writes lag
# behind on their own threads: a fault early, mid-way, or in the last bytes
# written at the end still fails the run at once with the cause, and
# replaces nothing.
for i in $(seq 2000); do cat model.smd; done >many.smd
"$tool" many.smd many_want.smd >/dev/null || fail "many chunks do not mirror"
many_in=$(wc -c <many.smd)
many_out=$(wc -c <many_want.smd)
while read -r fault reason; do
    cp old.smd out.smd
    timeout 60 env SMD_FAULT=$fault LD_PRELOAD=$fault_shim ASAN_OPTIONS=verify_asan_link_order=0 "$preloadable" many.smd out.smd \
        >/dev/null 2>stderr.txt
    status=$?
    [ $status -eq 1 ] || fail "fault $fault on many chunks: status $status"
    grep -q ": $reason\$" stderr.txt || fail "fault $fault on many chunks: stderr was '$(cat stderr.txt)'"
    cmp -s out.smd old.smd || fail "fault $fault on many chunks: the old output changed"
    expect_no_stray . "fault $fault on many chunks"
done <<FAULTS
read:0 read error: Input/output error
read:131073 read error: Input/output error
read:$((many_in / 2)) read error: Input/output error
read:$((many_in - 1)) read error: Input/output error
write:0 write error: No space left on device
write:300000 write error: No space left on device
write:$((many_out / 2)) write error: No space left on device
write:$((many_out - 1)) write error: No space left on device
close close error: Input/output error
rename cannot put the mirror in its place (left as it was): Input/output error
FAULTS
# Writes that take at most 1,000 bytes a call and succeed: what each did
# not take is written again from where it stopped, in a gathered write too,
# replacing the output and in place (an output with a second name).
cp old.smd out.smd
SMD_FAULT=short:1000 preload "$fault_shim" many.smd out.smd
status=$?
[ $status -eq 0 ] && cmp -s out.smd many_want.smd || fail "short writes: status $status or the output differs"
expect_no_stray . "short writes"
cp old.smd linked_out.smd
ln -f linked_out.smd linked_out_second.smd
SMD_FAULT=short:1000 preload "$fault_shim" many.smd linked_out.smd
status=$?
[ $status -eq 0 ] && cmp -s linked_out_second.smd many_want.smd || fail "short writes in place: status $status or the output differs"
rm -f linked_out.smd linked_out_second.smd
# A large old output, whose cached pages the run lets go of while it runs:
# its bytes stay until the rename, whatever fails.
for i in $(seq 4); do cat many_want.smd; done >large_old.smd
cat large_old.smd >/dev/null
for fault in "write:$((many_out / 2))" close rename none; do
    cp large_old.smd out.smd
    cat out.smd >/dev/null
    SMD_FAULT=$fault preload "$fault_shim" many.smd out.smd
    status=$?
    if [ "$fault" = none ]; then
        [ $status -eq 0 ] && cmp -s out.smd many_want.smd || fail "large old output: status $status or the output differs"
    else
        [ $status -eq 1 ] || fail "fault $fault over a large old output: status $status"
        cmp -s out.smd large_old.smd || fail "fault $fault over a large old output: it changed"
    fi
    expect_no_stray . "fault $fault over a large old output"
done
rm -f many.smd many_want.smd large_old.smd stderr.txt

# A full file system: the old output stays.
for i in $(seq 400); do cat model.smd; done >large.smd
mkdir tiny
if mount -t tmpfs -o size=16k tmpfs tiny 2>/dev/null; then
    cp old.smd tiny/out.smd
    "$tool" large.smd tiny/out.smd >/dev/null 2>&1
    status=$?
    [ $status -eq 1 ] || fail "full file system: status $status"
    cmp -s tiny/out.smd old.smd || fail "full file system: the old output changed"
    expect_no_stray tiny "full file system"
    umount tiny
else
    echo "SKIP: full file system: cannot mount a small tmpfs here (needs root and the right to mount)"
fi

# Replaced: the old file's inode goes, its mode stays (and its owner and
# group, as root); a new output gets the mode a new file gets.
cp old.smd out.smd
chmod 640 out.smd
[ "$(id -u)" -eq 0 ] && chown 65534:65534 out.smd
before=$(stat -c '%a %u %g' out.smd)
old_inode=$(inode out.smd)
"$tool" model.smd out.smd || fail "replace: status $?"
cmp -s out.smd want.smd || fail "replace: output differs"
[ "$(inode out.smd)" != "$old_inode" ] || fail "replace: written in place"
[ "$(stat -c '%a %u %g' out.smd)" == "$before" ] || fail "replace: mode and owner $(stat -c '%a %u %g' out.smd), were $before"
expect_no_stray . "replace"
rm -f new.smd
(umask 027 && "$tool" model.smd new.smd) || fail "new output: status $?"
[ "$(stat -c %a new.smd)" == 640 ] || fail "new output under umask 027: mode $(stat -c %a new.smd)"

# Symbolic links are followed: the file at the end is replaced (its
# temporary file beside it), the link stays; a dangling link's target is
# created.
mkdir -p links/there
cp old.smd links/there/target.smd
ln -s there/target.smd links/link.smd
ln -s link.smd links/chain.smd
ln -s there/made.smd links/dangling.smd
for link in links/link.smd links/chain.smd links/dangling.smd; do
    "$tool" model.smd "$link" || fail "$link: status $?"
    [ -L "$link" ] || fail "$link: no longer a link"
    cmp -s "$link" want.smd || fail "$link: output differs"
    expect_no_stray links "$link"
    expect_no_stray links/there "$link"
done
[ -f links/there/made.smd ] || fail "dangling link: its target was not created"

# Written in place: a file with a second name, and a file reached through a
# descriptor the shell holds open; both names see the mirror.
cp old.smd linked.smd
ln -f linked.smd second.smd
old_inode=$(inode linked.smd)
"$tool" model.smd linked.smd || fail "hard link: status $?"
cmp -s second.smd want.smd || fail "hard link: the other name does not see the mirror"
[ "$(inode linked.smd)" == "$old_inode" ] || fail "hard link: not written in place"
for path in /dev/fd/7 /proc/self/fd/7; do
    cp old.smd held.smd
    old_inode=$(inode held.smd)
    "$tool" model.smd "$path" 7<>held.smd || fail "$path: status $?"
    cmp -s held.smd want.smd || fail "$path: output differs"
    [ "$(inode held.smd)" == "$old_inode" ] || fail "$path: not written in place"
    expect_no_stray . "$path"
done

# Permissions, checked as a user who lacks some (nobody, when run as root).
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
    "${as_user[@]}" test -x "$tool" 2>/dev/null || as_user=(skip)
fi
if [ "${as_user[0]:-}" != skip ]; then
    mkdir -p user/readonly user/sticky
    cp old.smd user/readonly/out.smd
    cp old.smd user/locked.smd
    cp old.smd user/sticky/theirs.smd
    chmod 666 user/readonly/out.smd user/sticky/theirs.smd
    chmod 444 user/locked.smd
    if [ "$(id -u)" -eq 0 ]; then
        chown 65534:65534 user user/readonly user/readonly/out.smd user/locked.smd
    fi
    chmod 555 user/readonly
    chmod 1777 user/sticky
    # A writable file in a folder where no temporary file can be made.
    old_inode=$(inode user/readonly/out.smd)
    "${as_user[@]}" "$tool" model.smd user/readonly/out.smd || fail "read-only folder: status $?"
    cmp -s user/readonly/out.smd want.smd || fail "read-only folder: output differs"
    [ "$(inode user/readonly/out.smd)" == "$old_inode" ] || fail "read-only folder: not written in place"
    # A file the process may not write stays refused.
    "${as_user[@]}" "$tool" model.smd user/locked.smd >/dev/null
    status=$?
    [ $status -eq 1 ] || fail "unwritable output: status $status"
    cmp -s user/locked.smd old.smd || fail "unwritable output: changed"
    expect_no_stray user "unwritable output"
    # Someone else's writable file in a sticky folder (as /tmp) may be
    # written but not replaced.
    if [ "$(stat -c %u user/sticky/theirs.smd)" != "$("${as_user[@]}" id -u)" ]; then
        old_inode=$(inode user/sticky/theirs.smd)
        "${as_user[@]}" "$tool" model.smd user/sticky/theirs.smd || fail "sticky folder: status $?"
        cmp -s user/sticky/theirs.smd want.smd || fail "sticky folder: output differs"
        [ "$(inode user/sticky/theirs.smd)" == "$old_inode" ] || fail "sticky folder: not written in place"
        expect_no_stray user/sticky "sticky folder"
    fi
    # Their own file there is theirs to replace: replaced whole, as anywhere.
    # The folder must be another's, whose owner may replace anything in it:
    # ours as root, else /tmp.
    sticky=user/sticky
    [ "$(id -u)" -eq 0 ] || sticky=/tmp
    if [ -k "$sticky" ] && [ "$(stat -c %u "$sticky")" != "$("${as_user[@]}" id -u)" ] &&
        mine=$("${as_user[@]}" mktemp "$sticky/mine-XXXXXX.smd"); then
        "${as_user[@]}" cp old.smd "$mine"
        old_inode=$(inode "$mine")
        "${as_user[@]}" "$tool" model.smd "$mine" || fail "own file in a sticky folder: status $?"
        cmp -s "$mine" want.smd || fail "own file in a sticky folder: output differs"
        [ "$(inode "$mine")" != "$old_inode" ] || fail "own file in a sticky folder: written in place"
        stray=$(find "$sticky" -maxdepth 1 -name ".$(basename "$mine").smd-reflect-*" -print -delete)
        [ -z "$stray" ] || fail "own file in a sticky folder: left $stray"
        rm -f "$mine"
    else
        echo "SKIP: own file in a sticky folder: no sticky folder of another's to try it in"
    fi
else
    echo "SKIP: permissions: the tool cannot be run as nobody from here"
fi

# One FIFO, one pipe as input and output: refused at once, before anything
# waits for a writer. Either alone works as ever.
triangle='mat\n0 1 2 3 4 5 6 7 8\n0 1 2 3 4 5 6 7 8\n0 1 2 3 4 5 6 7 8\n'
mkfifo ff
ln -s ff ff_link
(printf "$triangle" >ff &)
timeout 10 "$tool" ff ff >/dev/null
status=$?
[ $status -eq 1 ] || fail "one FIFO as input and output: status $status"
timeout 10 "$tool" ff ff_link >/dev/null
status=$?
[ $status -eq 1 ] || fail "one FIFO under two names: status $status"
timeout 10 cat ff >/dev/null  # lets the writer above finish
printf "$triangle" | timeout 10 "$tool" /dev/stdin /dev/stdin >/dev/null
status=$?
[ $status -eq 1 ] || fail "one pipe as input and output: status $status"
printf "$triangle" | timeout 10 "$tool" /dev/stdin /proc/self/fd/0 >/dev/null
status=$?
[ $status -eq 1 ] || fail "one pipe under two names: status $status"
(cat model.smd >ff &)
timeout 10 "$tool" ff from_fifo.smd
status=$?
[ $status -eq 0 ] && cmp -s from_fifo.smd want.smd || fail "a FIFO as input: status $status or the output differs"
timeout 10 cat ff >to_fifo.smd &
timeout 10 "$tool" model.smd ff
status=$?
wait
[ $status -eq 0 ] && cmp -s to_fifo.smd want.smd || fail "a FIFO as output: status $status or the output differs"
timeout 10 "$tool" /dev/null /dev/null
status=$?
[ $status -eq 0 ] || fail "/dev/null to /dev/null: status $status"

# The same-file test takes the device with the inode number: two files on
# two devices that share an inode number are not one file.
cp old.smd other.smd
SMD_SHARED_INODE=12 preload "$inode_shim" model.smd other.smd
status=$?
[ $status -eq 0 ] && cmp -s other.smd want.smd || fail "two devices, one inode number: status $status or the output differs"
cp model.smd input.smd
ln -f input.smd input_link.smd
for other in input.smd input_link.smd; do
    SMD_SHARED_INODE=12 preload "$inode_shim" input.smd "$other"
    status=$?
    [ $status -eq 1 ] && cmp -s input.smd model.smd || fail "one file as $other under the inode shim: status $status"
done

# The `error mirroring` line is kept off standard output only when standard
# output is the output file itself (where it would land inside the model):
# another file on another device that shares its inode number is not it.
cp old.smd other_device.smd
SMD_SHARED_INODE=12 LD_PRELOAD=$inode_shim ASAN_OPTIONS=verify_asan_link_order=0 "$preloadable" missing.smd other_device.smd \
    >stdout.txt 2>/dev/null
status=$?
[ $status -eq 1 ] && grep -q '^error mirroring "missing.smd"' stdout.txt ||
    fail "standard output on another device with the output's inode number: status $status, stdout '$(cat stdout.txt)'"
cmp -s other_device.smd old.smd || fail "a missing input changed the output"
SMD_SHARED_INODE=12 LD_PRELOAD=$inode_shim ASAN_OPTIONS=verify_asan_link_order=0 "$preloadable" missing.smd other_device.smd \
    >other_device.smd 2>/dev/null
status=$?
[ $status -eq 1 ] && [ ! -s other_device.smd ] ||
    fail "standard output as the output: status $status, the output holds '$(cat other_device.smd)'"

finish "output"
