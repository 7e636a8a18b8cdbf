#!/usr/bin/env bash
# The drop program as Explorer starts it: every dropped file and folder an
# input (absolute paths, in any order), its questions answered on standard
# input; each file mirrored beside itself as NAME.mirrored.smd, a folder's
# tree into FOLDER.mirrored, nothing dropped ever written, another model
# replaced only on yes. Run on the native build and under Wine.
#   drop_test.sh DROP TOOL [RUNNER...]   (RUNNER: e.g. wine; TOOL makes the expected mirrors)
set -u
drop=$(realpath "$1")
tool=$(realpath "$2")
shift 2
runner=("$@")
export LC_ALL=C.UTF-8
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"

# The path Explorer would hand over.
dropped() {
    if [ ${#runner[@]} -gt 0 ]; then
        "${runner[@]}" winepath -w "$1" 2>/dev/null
    else
        realpath "$1"
    fi
}
# drop ANSWERS PATH...: drops the paths, the answers typed one a line.
drop() {
    local answers=$1 paths=()
    shift
    for path in "$@"; do paths+=("$(dropped "$path")"); done
    printf "$answers" | "${runner[@]}" "$drop" "${paths[@]}" >stdout.txt 2>stderr.txt
    status=$?
}
# expect_mirror OUTPUT INPUT OPTIONS...: OUTPUT is the tool's mirror of INPUT.
expect_mirror() {
    local output=$1 input=$2
    shift 2
    "${runner[@]}" "$tool" "$@" "$input" want.smd >/dev/null 2>&1
    cmp -s "$output" want.smd || fail "$output is not the mirror of $input with '$*'"
}

printf 'version 1\nnodes\n0 "root" -1\n1 "hand_L" 0\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\n1 1 2 3 0 0 0\nend\ntriangles\nwood\n0 1 2 0 0 0 1 0 0\n1 2 3 0 0 0 1 0 0\n0 3 1 0 0 0 1 0 0\nend\n' >ref.smd
printf 'version 1\ntriangles\nsteel\n0 4 1 2 0 1 0 0 0\n0 5 1 2 0 1 0 0 0\n0 6 2 2 0 1 0 0 0\nend\n' >physics.smd
printf 'version 1\nnodes\n0 "root" -1\nend\nskeleton\ntime 0\n0 1 0 0 0 0 0\ntime 1\n0 2 0 0 0 0 0\nend\n' >idle.smd
cp ref.smd ref.kept
cp physics.smd physics.kept

# Two files, in the order Explorer chose: each beside itself, the dropped
# files as they were. The plane y, the skeleton mirrored with the mesh.
drop 'y\nm\n\n' physics.smd ref.smd
expect_status 0 "two files"
expect_mirror ref.mirrored.smd ref.smd --axis y --skeleton
expect_mirror physics.mirrored.smd physics.smd --axis y --skeleton
cmp -s ref.smd ref.kept && cmp -s physics.smd physics.kept || fail "two files: a dropped file changed"
grep -q "2 mirrored, 0 failed" stdout.txt || fail "two files: no summary in $(cat stdout.txt)"
grep -q "Press a key" stdout.txt || fail "two files: does not wait"

# Three files, one of them an earlier mirror of another: that one is an
# input, never written over; a refreshed mirror is no question; Enter takes
# x and keeps the skeleton.
drop '\n\n\n' ref.smd ref.mirrored.smd idle.smd
expect_status 1 "three files with a mirror among them"
expect_mirror ref.mirrored.mirrored.smd ref.mirrored.smd
expect_mirror idle.mirrored.smd idle.smd
cmp -s ref.smd ref.kept || fail "three files: ref.smd changed"
expect_mirror ref.mirrored.smd ref.smd --axis y --skeleton
grep -q 'ref.mirrored.smd: same file as one of the inputs; left as it is' stderr.txt ||
    fail "three files: $(cat stderr.txt)"
! grep -q '\[y/N\]' stderr.txt || fail "three files: asked $(cat stderr.txt)"

# Another model where a mirror goes: asked, and kept on no; on yes replaced.
cp idle.smd physics.mirrored.smd
drop '\n\nn\n\n' physics.smd ref.smd idle.smd
expect_status 1 "another model in the way, no"
cmp -s physics.mirrored.smd idle.smd || fail "another model in the way, no: replaced"
grep -q '^smd-reflect: replace ".*physics.mirrored.smd" (a model, [0-9]* bytes, changed [0-9-]*)? \[y/N\] ' stderr.txt ||
    fail "another model in the way: the question was $(cat stderr.txt)"
expect_mirror ref.mirrored.smd ref.smd
drop '\n\ny\n\n' physics.smd
expect_status 0 "another model in the way, yes"
expect_mirror physics.mirrored.smd physics.smd

# The same skeleton, over the mirror made before: the same nodes and
# triangles, refreshed without a question.
drop '\ns\n\n' ref.smd
expect_status 0 "the same skeleton"
expect_mirror ref.mirrored.smd ref.smd --same-skeleton
! grep -q '\[y/N\]' stderr.txt || fail "the same skeleton: asked $(cat stderr.txt)"

# A folder: its .smd files through its tree into FOLDER.mirrored; other
# files left out.
mkdir -p 'Modèles/anims' 'Modèles/props'
cp ref.smd 'Modèles/ref.smd'
cp idle.smd 'Modèles/anims/idle.smd'
cp physics.smd 'Modèles/props/crate.SMD'
echo notes >'Modèles/readme.txt'
drop 'z\nm\n\n' 'Modèles'
expect_status 0 "a folder"
expect_mirror 'Modèles.mirrored/ref.smd' 'Modèles/ref.smd' --axis z --skeleton
expect_mirror 'Modèles.mirrored/anims/idle.smd' 'Modèles/anims/idle.smd' --axis z --skeleton
expect_mirror 'Modèles.mirrored/props/crate.SMD' 'Modèles/props/crate.SMD' --axis z --skeleton
[ "$(cd 'Modèles.mirrored' && find . -type f | sort | tr '\n' ' ')" == "./anims/idle.smd ./props/crate.SMD ./ref.smd " ] ||
    fail "a folder: wrote $(find 'Modèles.mirrored' -type f)"

# Nothing dropped: how to use it, and it waits.
"${runner[@]}" "$drop" </dev/null >stdout.txt 2>stderr.txt
status=$?
expect_status 0 "nothing dropped"
grep -q "Drop .smd files on this program" stdout.txt && grep -q "Press a key" stdout.txt ||
    fail "nothing dropped: $(cat stdout.txt)"
# A .qc file is its whole model, into MODEL.mirrored beside it (in its
# folder); a missing path is said.
mkdir knight
cp ref.smd knight/ref.smd
printf '$body "body" "ref.smd"\n$attachment "grip" "hand_L" 1 0 0\n' >knight/knight.qc
drop '\nm\n' knight/knight.qc missing.smd
expect_status 1 "a .qc file and a missing one"
grep -q 'missing.smd: cannot be found' stderr.txt || fail "a .qc file and a missing one: $(cat stderr.txt)"
expect_mirror knight/knight.mirrored/ref.smd knight/ref.smd --skeleton
grep -q 'mirrored: .*knight.mirrored.knight.qc' stdout.txt || fail "a .qc file: $(cat stdout.txt)"
grep -q '^$attachment "grip" "hand_L" -1 0 0 rotate 0 180 0$' knight/knight.mirrored/knight.qc ||
    fail "a .qc file: the script's attachment not mirrored: $(cat knight/knight.mirrored/knight.qc)"

leftovers=$(find . -name '.*.smd-reflect-*')
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"
finish "drop"
