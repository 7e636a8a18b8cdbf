#!/usr/bin/env bash
# A whole model from its .qc on the command line: --output-dir DIR MODEL.qc
# writes the model's mirror, files and scripts, with the verbose list; a
# .qci alone is refused with a hint; two paths still copy a .qc with its
# note; a batch takes a .qc as its model beside .smd files; a file that
# fails is said with the script line that names it, and the run ends with
# status 1 and its counts.
#   model_cli_test.sh TOOL MODEL_DIR
set -u
tool=$(realpath "$1")
model=$(realpath "$2")
source "$(dirname "${BASH_SOURCE[0]}")/../support/lib.sh"
expect_reason() { grep -qF -- "$1" stderr.txt || fail "$2: no '$1' in '$(cat stderr.txt)'"; }

cp -r "$model" m
files=(model.qc Setup.qci meshes/body.smd meshes/arms.smd anims/idle.smd anims/walk.smd anims/run_a.smd
       anims/run_b.smd phys.smd)

# The command: every file of the model, and nothing else, under DIR.
run --skeleton --axis y --output-dir left m/model.qc
expect_status 0 "the model"
expect_stdout "" "the model"
[ "$(cd left && find . -type f | sort)" == "$(printf './%s\n' "${files[@]}" | sort)" ] ||
    fail "the model: wrote $(cd left && find . -type f | sort | tr '\n' ' ')"
"$tool" --skeleton --axis y m/anims/walk.smd walk.smd || fail "walk.smd alone"
cmp -s left/anims/walk.smd walk.smd || fail "the model: its animation is not the file's own mirror"
grep -q '^\$attachment "muzzle" "hand" 1 -2 3 rotate 0 -90 0$' left/model.qc || fail "the model: the muzzle not moved"
cmp -s left/Setup.qci m/Setup.qci || fail "the model: the include (nothing to change) changed"
# Run again, the same: a refreshed mirror.
cp left/model.qc first.qc
run --skeleton --axis y --output-dir left m/model.qc
expect_status 0 "the model again"
cmp -s left/model.qc first.qc || fail "the model again: another script"

# --verbose: each file with its role and mode, each command changed.
run --skeleton --verbose --output-dir verbose m/model.qc
expect_status 0 "verbose"
expect_reason "m/meshes/body.smd: reference mesh, mirrored with --skeleton" "verbose"
expect_reason "m/phys.smd: physics mesh, mirrored with --skeleton" "verbose"
expect_reason "m/Setup.qci: included script, copied unchanged" "verbose"
expect_reason 'm/model.qc line 10: $definebone "hand": 1.5 -> -1.5, 10 -> -10, 20 -> -20' "verbose"
expect_reason "m/model.qc: 58 script lines, 16 commands changed, 9 files" "verbose"

# Pairs given for the same skeleton are checked against the bones of the
# model's files before anything is written.
run --same-skeleton --pair arm_L=arm_R --output-dir paired m/model.qc
expect_status 0 "a pair of the model's bones"
run --same-skeleton --pair arm_L=arm_Rr --output-dir misspelt m/model.qc
expect_status 1 "a misspelt pair"
expect_reason "arm_Rr" "a misspelt pair"
expect_reason "in any input" "a misspelt pair"
[ ! -e misspelt ] || fail "a misspelt pair: made the output folder"

# A .qci alone: refused, with the hint; nothing made.
run --output-dir nothing m/Setup.qci
expect_status 1 ".qci alone"
expect_stdout 'error mirroring "m/Setup.qci"' ".qci alone"
expect_reason "m/Setup.qci: a script that a model's .qc includes: give the .qc that includes it" ".qci alone"
[ ! -e nothing ] || fail ".qci alone: made the output folder"

# Two paths: a .qc is copied, and the note says how its model is mirrored.
run m/model.qc copy.qc
expect_status 0 "two paths"
cmp -s copy.qc m/model.qc || fail "two paths: not a copy"
expect_reason "m/model.qc: a model's compile script: copied unchanged; --output-dir DIR m/model.qc mirrors the model" \
    "two paths"

# A batch: the model, and .smd files beside it as always (their folder's
# own names: the model's phys.smd is written once, by the model).
mkdir loose
cp m/anims/walk.smd loose/step.smd
cp m/phys.smd loose/phys.smd
run --skeleton --output-dir batch m/model.qc loose/step.smd loose/phys.smd
expect_status 1 "batch"
expect_stdout 'error mirroring "loose/phys.smd"' "batch"
expect_reason "loose/phys.smd: same file name as an earlier input, m/phys.smd; not written" "batch"
[ -f batch/model.qc ] && [ -f batch/anims/run_b.smd ] && [ -f batch/step.smd ] || fail "batch: not every output"

# A file that fails fails alone: named with its line, the rest written,
# the counts at the end; an output the model's own file refused.
cp m/model.qc m/broken.qc
printf '$sequence "gone" "anims/gone"\n' >>m/broken.qc
run --skeleton --output-dir broken m/broken.qc
expect_status 1 "a missing file"
expect_stdout 'error mirroring "m/broken.qc"' "a missing file"
expect_reason "m/anims/gone: cannot open: No such file or directory (named on line 50 of m/broken.qc)" "a missing file"
expect_reason "smd-reflect: 1 of 10 files failed, 9 mirrored" "a missing file"
[ -f broken/broken.qc ] && [ -f broken/anims/walk.smd ] || fail "a missing file: the rest not written"
cp -r m m_before
run --output-dir m m/model.qc
expect_status 1 "into its own folder"
expect_reason "m/model.qc: same file as one of the inputs; left as it is" "into its own folder"
diff -r m m_before >/dev/null || fail "into its own folder: a file of the model changed"

finish "model"
